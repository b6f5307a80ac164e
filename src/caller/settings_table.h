// SettingsTable: the numbered settings {id, registry value name, default} and
// the four operations that read and write them in the current user's
// registry. Each operation loads the language library for the key path of its
// location, opens the key, works and frees everything again, so changes made
// by other programs are seen at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "caller/caller.h"

namespace caller {

struct SettingRow {
    int32_t id;
    const char* name;
    int32_t defaultValue;
};

// Ids of the settings that the discovery code reads and writes.
inline constexpr int32_t kSettingDoIpxDiscovery = 97;
inline constexpr int32_t kSettingDoIpDiscovery = 98;
inline constexpr int32_t kSettingDoIpDiscoveryUseSubnet = 101;
inline constexpr int32_t kSettingDoIpDiscoveryRangeFrom = 102;
inline constexpr int32_t kSettingDoIpDiscoveryRangeTo = 103;
inline constexpr int32_t kSettingDoIpDiscoveryIPv6RangeFrom = 104;
inline constexpr int32_t kSettingDoIpDiscoveryIPv6RangeTo = 105;
// Range addresses behind a router asked per second by a discovery run.
inline constexpr int32_t kSettingDiscoverySweepRate = 126;

// Settings locations: 1 the job monitor's key, 2 the local key, any other
// value the discovery key.
inline constexpr int kLocationJobWatch = 1;
inline constexpr int kLocationLocal = 2;
inline constexpr int kLocationDiscovery = 3;
inline constexpr int kLocationLegacyDiscovery = 4;

// All rows in ascending id order.
std::span<const SettingRow> SettingsTable();
// The first row with `id`, or null (99 and 100 have none).
const SettingRow* FindSetting(int32_t id);
// The language string id of the key path of a location.
unsigned SettingsKeyStringId(int location);

// Each operation reads the key path from `caller`'s language library.
// The stored 32-bit value, else the row's default, else 0.
int32_t GetSettingInt(const Caller& caller, int32_t id, int location);
// Fills the buffer (zeroed first over its full size) with the stored text; a
// value that is missing or does not fit leaves it empty.
void GetSettingString(const Caller& caller, int32_t id, char* buffer, size_t bufferSize, int location);
// Store into an existing key only; a missing key or an id without a row
// writes nothing.
void SetSettingString(const Caller& caller, int32_t id, const char* text, int location);
void SetSettingInt(const Caller& caller, int32_t id, int32_t value, int location);

}  // namespace caller
