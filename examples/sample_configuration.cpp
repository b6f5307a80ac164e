#include "sample_configuration.h"

#include <memory>
#include <string>

namespace examples {

namespace {

struct Family {
    const char* key;
    const char* idSuffix;  // below the maker's enterprise arc
    int modelType;
    int family;
    int priority;
    bool defChecked;
    int findLabel;
};

constexpr Family kFamilies[] = {
    {"Rowan", ".2.3.24", 7, 11, 0, true, 181},
    {"Hazel", ".2.3.14", 9, 12, 1, true, 182},
    {"Aspen", ".2.3.31", 12, 14, 2, false, 233},
};

}  // namespace

void BuildSampleConfiguration(LDDM::CDiscoveryModule& model) {
    model.m_strModuleKey = "WIA";
    model.m_strLangDllPath = "DiscoveryLang.dll";
    model.m_strReservedPath = "";
    auto& generic = model.GetGenericResIDs();
    generic.SetAt("SNMPCOMMNAME", 0);
    generic.SetAt("BLOWFISH", 224);
    generic.SetAt("HELP", 185);
    generic.SetAt("DISCOVERY_REG_BASE", 144);
    generic.SetAt("ZN3_REG_BASE", 144);
    generic.SetAt("JOBWATCH_REG_PATH", 0);
    auto& checks = model.GetChecks();
    checks.SetAt("SNMP", "v1:v2:v3");
    checks.SetAt("IPX", "NO");
    checks.SetAt("OSVERSION", "6");
    checks.SetAt("SNMP_SUPPORT", "ON");
    for (const Family& family : kFamilies) {
        auto record = std::make_unique<LDDM::COID>(&model);
        record->m_strID = std::string(DISCOVERY_ENTERPRISE_ARC) + family.idSuffix;
        record->m_nModelType = family.modelType;
        record->SetDriverTypes("WIA:TWAIN");
        record->SetSupportedDriversResIDs("SCAN_DRIVER");
        record->m_bEnabled = true;
        record->m_bDefChecked = family.defChecked;
        record->m_bChecked = family.defChecked;
        record->m_nPriority = family.priority;
        record->m_strKey = family.key;
        record->m_nFamily = family.family;
        record->SetSpecificResID("FIND", family.findLabel);
        model.GetProducts()->Add(std::move(record));
    }
}

}  // namespace examples
