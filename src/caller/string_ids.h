// Language string ids that the library's own code reads. The texts live in
// the language library (lang/), so that every caller can supply its own.
#pragma once

namespace caller::strings {

inline constexpr unsigned kWarningCaption = 26;
inline constexpr unsigned kErrorCaption = 46;

// Registry key paths under HKEY_CURRENT_USER.
inline constexpr unsigned kSnmpSettingsKey = 139;
inline constexpr unsigned kLocalSettingsKey = 143;      // settings location 2
inline constexpr unsigned kDiscoverySettingsKey = 144;  // locations 3 and 4, fallback of 1
inline constexpr unsigned kJobWatchSettingsKey = 149;   // settings location 1

// The single-instance guard's event name.
inline constexpr unsigned kDiscoveryDialogEventName = 324;

}  // namespace caller::strings
