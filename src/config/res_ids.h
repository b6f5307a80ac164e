// CResIDs: resource names mapped to integers (string ids in the language
// library, or plain numbers and flags), and CKey, one pair handed out by
// GetAll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/runtime_class.h"
#include "config/string_map.h"

namespace LDDM {

class CKey : public CObject {
public:
    std::string m_strName;
    int32_t m_nID = -1;
};

class CResIDs : public CObject {
public:
    static const CRuntimeClass classCResIDs;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCResIDs; }

    void SetAt(std::string_view name, int32_t id) { m_map.SetAt(name, id); }
    // The id stored for `name`, or -1.
    int32_t Lookup(std::string_view name) const;
    // Sets the key's id to Lookup of its name and returns it.
    int32_t Resolve(CKey& key) const;
    // Appends one new CKey per entry, in enumeration order.
    void GetAll(std::vector<std::unique_ptr<CKey>>& keys) const;
    // Deletes every key of the array and returns the array's size; the entries
    // stay (empty) for the caller to remove.
    size_t FreeAll(std::vector<std::unique_ptr<CKey>>& keys) const;

    // Stores or loads the map alone; loading adds to what is there.
    void Serialize(CArchive& archive) override;

    StringMap<int32_t> m_map;
};

}  // namespace LDDM
