#include "discovery/family_choice.h"

#include "config/discovery_module.h"
#include "platform/text_encoding.h"

namespace discovery {

std::vector<FamilyChoice> SnapshotFamilies() {
    std::vector<FamilyChoice> families;
    LDDM::CDiscoveryModule* module = LDDM::CDiscoveryModule::GetInstance();
    if (!module) return families;
    std::vector<LDDM::COID*> records;
    module->GetProducts()->GetAll(records);
    families.reserve(records.size());
    for (const LDDM::COID* record : records)
        families.push_back({record->m_strID, record->m_bEnabled, record->m_bChecked});
    return families;
}

FamilyDecision DecideFamily(const std::vector<FamilyChoice>& families, std::string_view sysObjectId) {
    FamilyDecision decision;
    for (const FamilyChoice& family : families) {
        if (!family.enabled || !family.checked) continue;
        decision.searched = true;
        if (platform::FindAtCharBoundary(sysObjectId, family.id) != std::string_view::npos) {
            decision.accepted = true;
            break;
        }
    }
    return decision;
}

void MarkFamilyFound(std::string_view sysObjectId) {
    LDDM::CDiscoveryModule* module = LDDM::CDiscoveryModule::GetInstance();
    if (!module) return;
    if (LDDM::COID* family = module->GetProducts()->FindInText(sysObjectId)) family->m_bFound = true;
}

}  // namespace discovery
