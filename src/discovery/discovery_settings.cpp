#include "discovery/discovery_settings.h"

#include "caller/settings_table.h"
#include "config/discovery_module.h"
#include "discovery/local_probes.h"

namespace discovery {

namespace {

// Settings texts are read into buffers of this size.
constexpr size_t kSettingTextBuffer = 260;

std::string ReadSettingText(const caller::Caller& caller, int32_t id, int location) {
    char buffer[kSettingTextBuffer];
    caller::GetSettingString(caller, id, buffer, sizeof buffer, location);
    return buffer;
}

}  // namespace

int DiscoverySettingsLocation(const caller::Caller& caller) {
    int location = caller.IsLegacyDiscovery() ? caller::kLocationLegacyDiscovery : caller::kLocationDiscovery;
    if (const LDDM::CDiscoveryModule* configuration = caller.configuration()) {
        if (const LDDM::COID* primary = configuration->GetProducts()->FindByPriority(0))
            location = primary->m_nFamily;
    }
    return location;
}

int FillAvailability(DiscoverySettings& settings, const caller::Caller& caller) {
    const int ipxProbe = CheckInstalledProtocols(settings);
    ApplyCallerIpxRule(settings, caller);
    if (settings.m_bIPv4Installed == 1)
        GetSubnetMask(settings);
    else
        settings.m_subnetMask = "0.0.0.0";
    settings.m_localSubnets = ProbeLocalSubnets();
    return ipxProbe;
}

void ApplyCallerIpxRule(DiscoverySettings& settings, const caller::Caller& caller) {
    if (caller.IsConfigured()) {
        if (caller.Check("IPX") == "NO") settings.m_bIpxInstalled = 0;
    } else {
        settings.m_bIpxInstalled = 0;
    }
}

void LoadDiscoverySettings(DiscoverySettings& settings, const caller::Caller& caller) {
    const int location = DiscoverySettingsLocation(caller);
    settings.m_bUseSubnet = 1;
    if (settings.m_bTcpIpInstalled == 1) {
        settings.m_bDoIpDiscovery = caller::GetSettingInt(caller, caller::kSettingDoIpDiscovery, location);
        settings.m_bIPv4 = settings.m_bIPv4Installed;
        settings.m_bIPv6 = settings.m_bIPv6Installed;
    } else {
        settings.m_bDoIpDiscovery = 0;
        settings.m_bIPv4 = 0;
        settings.m_bIPv6 = 0;
    }
    settings.m_bFindVK310 = 0;
    settings.m_bFindVK320 = 0;
    settings.m_bFindZN2 = 0;
    settings.m_bDoIpxDiscovery = settings.m_bIpxInstalled;

    if (!caller.IsConfigured())
        ApplyModeFamilyDefaults(settings, caller);
    else if (LDDM::CDiscoveryModule* configuration = caller.configuration())
        configuration->GetProducts()->ApplyDefaultChecks();

    settings.m_ipv4RangeFrom =
        ReadSettingText(caller, caller::kSettingDoIpDiscoveryRangeFrom, location).c_str();
    settings.m_ipv4RangeTo = ReadSettingText(caller, caller::kSettingDoIpDiscoveryRangeTo, location).c_str();
    settings.m_strIPv6RangeFrom =
        ReadSettingText(caller, caller::kSettingDoIpDiscoveryIPv6RangeFrom, location);
    settings.m_strIPv6RangeTo = ReadSettingText(caller, caller::kSettingDoIpDiscoveryIPv6RangeTo, location);

    // m_bUseSubnet is 1 here, so a stored range only survives while the
    // TCP/IP search is off.
    if ((settings.m_bDoIpDiscovery && settings.m_bUseSubnet) || !settings.m_ipv4RangeFrom.valid() ||
        !settings.m_ipv4RangeTo.valid())
        GetSubnetRange(settings.m_subnetMask, settings.m_localAddress, settings.m_ipv4RangeFrom,
                       settings.m_ipv4RangeTo);
}

void SaveDiscoverySettings(const DiscoverySettings& settings, const caller::Caller& caller) {
    const int location = DiscoverySettingsLocation(caller);
    caller::SetSettingInt(caller, caller::kSettingDoIpDiscoveryUseSubnet, settings.m_bUseSubnet, location);
    caller::SetSettingInt(caller, caller::kSettingDoIpDiscovery, settings.m_bDoIpDiscovery, location);
    caller::SetSettingInt(caller, caller::kSettingDoIpxDiscovery, settings.m_bDoIpxDiscovery, location);
    caller::SetSettingString(caller, caller::kSettingDoIpDiscoveryRangeFrom,
                             settings.m_ipv4RangeFrom.get_printable().c_str(), location);
    caller::SetSettingString(caller, caller::kSettingDoIpDiscoveryRangeTo,
                             settings.m_ipv4RangeTo.get_printable().c_str(), location);
    caller::SetSettingString(caller, caller::kSettingDoIpDiscoveryIPv6RangeFrom,
                             settings.m_strIPv6RangeFrom.c_str(), location);
    caller::SetSettingString(caller, caller::kSettingDoIpDiscoveryIPv6RangeTo,
                             settings.m_strIPv6RangeTo.c_str(), location);
}

void ApplyModeFamilyDefaults(DiscoverySettings& settings, const caller::Caller& caller, int32_t* searchKind) {
    if (caller.IsConfigured()) return;
    settings.m_familyFlags.fill(0);
    settings.m_bFindLarch = 0;
    if (caller.IsLegacyDiscovery()) {
        settings.m_familyFlags[kFlagArcs28And30] = 1;
        settings.m_familyFlags[kFlagArcs29And31] = 1;
        if (caller.IsLegacyScanner()) {
            settings.m_familyFlags[kFlagArc33] = 1;
            settings.m_familyFlags[kFlagArc34] = 1;
        }
    } else {
        settings.m_familyFlags[kFlagCedar] = 1;
        settings.m_bFindLarch = 1;
    }
    if (searchKind) *searchKind = kModeDefaultsSearchKind;
}

}  // namespace discovery
