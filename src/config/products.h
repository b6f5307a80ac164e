// CProducts: the product families of a configuration. Every record is
// reachable both by its identification text and by its key; the key map's
// enumeration order is the order of every product enumeration and of the
// stored file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "config/oid.h"
#include "config/runtime_class.h"
#include "config/string_map.h"

namespace LDDM {

class CDiscoveryModule;

class CProducts : public CObject {
public:
    static const CRuntimeClass classCProducts;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCProducts; }

    CProducts() = default;
    explicit CProducts(CDiscoveryModule* module) : m_pModule(module) {}

    // Enters the record under its identification text and its key. A record
    // whose text or key is already present replaces the older one in that map
    // only; the collection keeps owning every record it was given until
    // RemoveAll. A null record is ignored.
    void Add(std::unique_ptr<COID> record);
    // Deletes every record and empties both maps.
    void RemoveAll();
    // Appends the records of the key map in enumeration order.
    void GetAll(std::vector<COID*>& records) const;

    bool IsAnyChecked() const;
    bool IsAnyCheckedFound() const;
    // The first enabled record in enumeration order with this priority.
    COID* FindByPriority(int32_t priority) const;
    // The first enabled, checked record whose identification text occurs in
    // `text` (matched at character boundaries). Every enabled, checked record
    // examined before it loses its found mark.
    COID* FindInText(std::string_view text) const;
    // Checks every enabled record whose default is checked; unchecks none.
    void ApplyDefaultChecks();

    void Serialize(CArchive& archive) override;

    StringMap<COID*> m_mapByID;
    StringMap<COID*> m_mapByKey;
    int32_t m_nCount = 0;
    CDiscoveryModule* m_pModule = nullptr;  // not owned

private:
    std::vector<std::unique_ptr<COID>> m_records;  // every record added
};

}  // namespace LDDM
