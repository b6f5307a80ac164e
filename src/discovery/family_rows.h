// The rows of the discovery settings dialog's family list: for the legacy
// callers 141 and 163 a fixed table of language strings bound to family
// flags, for a configured caller one row per enabled product family of the
// configuration, the row index being the family's priority.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "caller/caller.h"

namespace discovery {

struct LegacyFamilyRow {
    unsigned text;  // language string
    size_t flag;    // index into DiscoverySettings::m_familyFlags
};
// The rows of caller 141 or 163; none for any other legacy caller.
std::vector<LegacyFamilyRow> LegacyFamilyRows(const caller::Caller& caller);

struct ConfiguredFamilyRow {
    int32_t text;  // the family's "FIND" string
    bool checked;
};
// The rows of the loaded configuration: for each priority p from 0 below
// the number of product families, the enabled families of that priority in
// enumeration order, a later one replacing an earlier one's row. A priority
// with no family leaves the rows after it out. Empty without a
// configuration.
std::vector<ConfiguredFamilyRow> LoadConfiguredFamilyRows();
// Every enabled family of priority p takes the check mark of row p (false
// past the last row).
void StoreConfiguredFamilyChecks(const std::vector<bool>& checks);
// The number of product families of the loaded configuration (0 without
// one): rows at or past it count for no family.
size_t ConfiguredFamilyCount();

}  // namespace discovery
