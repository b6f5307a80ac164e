// The last-discovered list: the shown addresses of the devices a discovery
// run listed, kept as string values "0", "1", ... (at most 1028 names) of the
// caller's key HKEY_CURRENT_USER\<base>\LastDiscovered. This library never
// creates that key; where it does not exist nothing is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"

namespace discovery {

inline constexpr const char* kLastDiscoveredKey = "LastDiscovered";
// Value names "0" to "1027"; once all are taken the last one is overwritten.
inline constexpr size_t kLastDiscoveredNames = 1028;
// Language string of the legacy discovery callers' base path.
inline constexpr unsigned kLegacyRegistryBaseString = 183;
// Generic resource id naming a configured caller's base path string.
inline constexpr const char* kRegistryBaseResource = "DISCOVERY_REG_BASE";

// The base path of the caller's key: string 183 for callers 141 and 163, the
// string "DISCOVERY_REG_BASE" names for a configured caller, else empty.
std::string LastDiscoveredBase(const caller::Caller& caller, const caller::LanguageLibrary& language);

// Replaces the values of <base>\LastDiscovered by `addresses` in order,
// skipping an address already recorded (case does not count). Nothing is
// written for an empty base or a key that does not open.
void WriteLastDiscovered(const std::string& base, const std::vector<std::string>& addresses);

}  // namespace discovery
