// COID: one product family of a configuration, identified by a fragment of
// the sysObjectID that the family's devices report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/res_ids.h"
#include "config/runtime_class.h"

namespace LDDM {

class CDiscoveryModule;

class COID : public CObject {
public:
    static const CRuntimeClass classCOID;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCOID; }

    // A record without a module has no generic map to fall back on.
    COID() = default;
    // A record of `module`: its generic map is the module's.
    explicit COID(CDiscoveryModule* module);

    std::string GetID() const { return m_strID; }
    std::string GetKey() const { return m_strKey; }
    // The family-specific id of `name`, else the module's generic one, else -1.
    int32_t GetResID(std::string_view name) const;
    void SetSpecificResID(std::string_view name, int32_t id) { m_specificResIDs.SetAt(name, id); }
    // Split at every ':' (empty pieces count) and append the pieces.
    void SetDriverTypes(std::string_view text);
    void SetSupportedDriversResIDs(std::string_view text);

    void Serialize(CArchive& archive) override;

    std::string m_strID;
    int32_t m_nModelType = 0;
    std::vector<std::string> m_arrDriverTypes;
    std::vector<std::string> m_arrSupportedDriversResIDs;
    int32_t m_nReserved = 0;
    bool m_bEnabled = false;
    bool m_bDefChecked = false;
    bool m_bChecked = false;
    bool m_bFound = false;
    int32_t m_nPriority = 0;
    std::string m_strKey;
    CResIDs m_specificResIDs;
    CResIDs* m_pGenericResIDs = nullptr;  // not owned
    int32_t m_nFamily = 0;
    CDiscoveryModule* m_pModule = nullptr;  // not owned
};

}  // namespace LDDM
