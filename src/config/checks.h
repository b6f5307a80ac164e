// CChecks: the named option values of a configuration ("SNMP", "IPX", ...).
#pragma once

#include <string>
#include <string_view>

#include "config/runtime_class.h"
#include "config/string_map.h"

namespace LDDM {

class CChecks : public CObject {
public:
    static const CRuntimeClass classCChecks;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCChecks; }

    // The value stored for `key`, or an empty string.
    std::string GetValue(std::string_view key) const;
    void SetAt(std::string_view key, std::string_view value) { m_map.SetAt(key, std::string(value)); }

    // Stores or loads the map alone; loading adds to what is there.
    void Serialize(CArchive& archive) override;

    StringMap<std::string> m_map;
};

}  // namespace LDDM
