// DiscoverySettings: the search options one run of the discovery dialog
// works with, what this computer can do, and the rules that fill them from the
// numbered settings store and save them back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "caller/caller.h"
#include "discovery/local_subnets.h"
#include "snmp/address.h"

namespace discovery {

// Legacy family filter flags (index into m_familyFlags); each enables the
// devices under one or two arcs ENT.2.3.x of the maker.
inline constexpr size_t kFamilyFlagCount = 16;
// The family flags that the legacy callers switch on.
inline constexpr size_t kFlagCedar = 0;
inline constexpr size_t kFlagArcs28And30 = 11;
inline constexpr size_t kFlagArcs29And31 = 12;
inline constexpr size_t kFlagArc33 = 14;
inline constexpr size_t kFlagArc34 = 15;

// The dialog's search kind after the caller-mode family defaults.
inline constexpr int32_t kModeDefaultsSearchKind = 5;

// Every flag is a 32-bit integer used as a boolean (0 off, 1 on).
struct DiscoverySettings {
    snmp::IpAddress m_ipv4RangeFrom;  // empty (invalid) until loaded
    snmp::IpAddress m_ipv4RangeTo;
    std::string m_strIPv6RangeTo;  // as typed; only the settings dialog validates it
    std::string m_strIPv6RangeFrom;
    int32_t m_bDoIpDiscovery = 0;
    int32_t m_bDoIpxDiscovery = 0;
    int32_t m_bIPv4 = 0;
    int32_t m_bIPv6 = 0;
    int32_t m_bFindVK310 = 0;
    int32_t m_bFindVK320 = 0;
    int32_t m_bFindZN2 = 0;
    int32_t m_bFindLarch = 0;
    int32_t m_bUseSubnet = 1;  // 1 search the local subnet, 0 the IPv4 range
    // What this computer can do (local probes).
    int32_t m_bTcpIpInstalled = 0;
    int32_t m_bIpxInstalled = 0;
    int32_t m_bIPv6Installed = 0;
    int32_t m_bIPv4Installed = 0;
    snmp::IpAddress m_subnetMask{"0.0.0.0"};
    snmp::IpAddress m_localAddress;
    // Every local subnet (IPv4 and IPv6); the mask and address above are the
    // first interface's, which the settings dialog shows.
    std::vector<LocalSubnet> m_localSubnets;
    std::array<int32_t, kFamilyFlagCount> m_familyFlags{};
};

// The settings location code of the caller's record: 4 for 141 and
// 163, else 3; a configured caller (-1) with a configuration takes the Family
// of its priority-0 product when there is one.
int DiscoverySettingsLocation(const caller::Caller& caller);

// The availability step the discovery dialog runs before loading: the local
// protocol probes, the caller's IPX rule, then the subnet mask (or "0.0.0.0"
// without IPv4) and the local subnets. Returns the IPX probe's result.
int FillAvailability(DiscoverySettings& settings, const caller::Caller& caller);
// The caller's IPX rule of that step: a configured caller whose check "IPX"
// is exactly "NO", and every legacy caller, get m_bIpxInstalled 0.
void ApplyCallerIpxRule(DiscoverySettings& settings, const caller::Caller& caller);

// Fills the record from the store by the load rules; the availability fields
// must be filled already.
void LoadDiscoverySettings(DiscoverySettings& settings, const caller::Caller& caller);
// Writes the seven stored settings.
void SaveDiscoverySettings(const DiscoverySettings& settings, const caller::Caller& caller);
// The legacy family flags of a caller that is not a configured one; sets *searchKind
// (when given) to kModeDefaultsSearchKind. Does nothing for a configured one.
void ApplyModeFamilyDefaults(DiscoverySettings& settings, const caller::Caller& caller,
                             int32_t* searchKind = nullptr);

}  // namespace discovery
