#include "discovery/family_rows.h"

#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"

namespace discovery {

namespace {

enum : unsigned {
    kRowanSeries = 181,
    kHazelSeries = 182,
    kAspenSeries = 233,
    kWillowSeries = 234,
};

constexpr const char* kFindResource = "FIND";

// The pointers lead to the configuration's own families, so a mark set through them changes the
// configuration itself.
std::vector<LDDM::COID*> Families() {
    std::vector<LDDM::COID*> families;
    if (LDDM::CDiscoveryModule* configuration = LDDM::CDiscoveryModule::GetInstance())
        configuration->GetProducts()->GetAll(families);
    return families;
}

}  // namespace

std::vector<LegacyFamilyRow> LegacyFamilyRows(const caller::Caller& caller) {
    if (caller.IsLegacyScanner())
        return {{kAspenSeries, kFlagArc33},
                {kWillowSeries, kFlagArc34},
                {kRowanSeries, kFlagArcs28And30},
                {kHazelSeries, kFlagArcs29And31}};
    if (caller.IsLegacyDiscovery())
        return {{kRowanSeries, kFlagArcs28And30}, {kHazelSeries, kFlagArcs29And31}};
    return {};
}

std::vector<ConfiguredFamilyRow> LoadConfiguredFamilyRows() {
    const std::vector<LDDM::COID*> families = Families();
    std::vector<ConfiguredFamilyRow> rows;
    for (size_t priority = 0; priority < families.size(); ++priority) {
        for (const LDDM::COID* family : families) {
            if (!family->m_bEnabled || family->m_nPriority != static_cast<int32_t>(priority)) continue;
            const ConfiguredFamilyRow row{family->GetResID(kFindResource), family->m_bChecked};
            // With enabled families of priorities 0, 0, 1 and 3, the second 0 overwrites row 0 and
            // 1 is appended; 3 then finds only two rows and is left out.
            if (priority < rows.size())
                rows[priority] = row;
            else if (priority == rows.size())
                rows.push_back(row);
        }
    }
    return rows;
}

void StoreConfiguredFamilyChecks(const std::vector<bool>& checks) {
    const std::vector<LDDM::COID*> families = Families();
    for (size_t priority = 0; priority < families.size(); ++priority) {
        for (LDDM::COID* family : families) {
            // Disabled families, and those whose priority is negative or not below the family
            // count, keep their old mark.
            if (!family->m_bEnabled || family->m_nPriority != static_cast<int32_t>(priority)) continue;
            family->m_bChecked = priority < checks.size() && checks[priority];
        }
    }
}

// Disabled families count as well, so this can exceed the number of rows loaded.
size_t ConfiguredFamilyCount() {
    return Families().size();
}

}  // namespace discovery
