/*
 * Fills a DiscoverySettings record for one caller mode and writes it back to the numbered settings
 * store. FillAvailability has to run before LoadDiscoverySettings, which derives its protocol
 * switches and the fallback IPv4 range from the probed fields and the subnet mask. Loading and
 * saving both ask DiscoverySettingsLocation where to go, so a record returns to the place it came
 * from only if the caller mode and the configuration's priority-0 product are the same both times.
 */
#include "discovery/discovery_settings.h"

#include "caller/call_context.h"
#include "caller/settings_table.h"
#include "config/discovery_module.h"
#include "discovery/local_probes.h"

namespace discovery {

namespace {

// Settings texts are read into buffers of this size.
constexpr size_t kSettingTextBuffer = 260;

// The configuration of a configured caller, or null for a legacy caller and
// when there is no configuration.
LDDM::CDiscoveryModule* ConfigurationOf(int32_t callerMode) {
    return callerMode == caller::kConfiguredCaller ? LDDM::CDiscoveryModule::GetInstance() : nullptr;
}

std::string ReadSettingText(int32_t id, int location) {
    char buffer[kSettingTextBuffer];
    caller::GetSettingString(id, buffer, sizeof buffer, location);
    return buffer;
}

}  // namespace

int DiscoverySettingsLocation(int32_t callerMode) {
    int location =
        (callerMode == caller::kLegacyDiscoveryCaller141 || callerMode == caller::kLegacyDiscoveryCaller163)
            ? caller::kLocationLegacyDiscovery
            : caller::kLocationDiscovery;
    // Null for every legacy caller, so a product's family can replace kLocationDiscovery but not
    // the legacy location.
    if (const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode)) {
        if (const LDDM::COID* primary = configuration->GetProducts()->FindByPriority(0))
            location = primary->m_nFamily;
    }
    return location;
}

int FillAvailability(DiscoverySettings& settings, int32_t callerMode) {
    const int ipxProbe = CheckInstalledProtocols(settings);
    // The rule only ever clears m_bIpxInstalled, so it has to follow the probes. ipxProbe still
    // returns the probe's own result when the rule has cleared the flag.
    ApplyCallerIpxRule(settings, callerMode);
    if (settings.m_bIPv4Installed == 1)
        GetSubnetMask(settings);
    else
        settings.m_subnetMask = "0.0.0.0";
    return ipxProbe;
}

void ApplyCallerIpxRule(DiscoverySettings& settings, int32_t callerMode) {
    if (callerMode == caller::kConfiguredCaller) {
        const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode);
        // Without a configuration, or with any other check text, the probed value stays.
        if (configuration && configuration->GetCheck("IPX") == "NO") settings.m_bIpxInstalled = 0;
    } else {
        settings.m_bIpxInstalled = 0;
    }
}

void LoadDiscoverySettings(DiscoverySettings& settings, int32_t callerMode) {
    const int location = DiscoverySettingsLocation(callerMode);
    settings.m_bUseSubnet = 1;
    // Without TCP/IP the stored search choice is not even read: all three IP switches go to 0,
    // which also lets a valid stored range survive the test at the end.
    if (settings.m_bTcpIpInstalled == 1) {
        settings.m_bDoIpDiscovery = caller::GetSettingInt(caller::kSettingDoIpDiscovery, location);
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

    // A configured caller's defaults go into the check marks of the configuration's products; the
    // record's m_familyFlags and m_bFindLarch stay as they were.
    if (callerMode != caller::kConfiguredCaller)
        ApplyModeFamilyDefaults(settings, callerMode);
    else if (LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode))
        configuration->GetProducts()->ApplyDefaultChecks();

    // Text that does not parse as an address leaves its bound invalid. One invalid bound is enough
    // for the test below to hand both to GetSubnetRange. The IPv6 texts that follow get no such
    // check.
    settings.m_ipv4RangeFrom = ReadSettingText(caller::kSettingDoIpDiscoveryRangeFrom, location).c_str();
    settings.m_ipv4RangeTo = ReadSettingText(caller::kSettingDoIpDiscoveryRangeTo, location).c_str();
    settings.m_strIPv6RangeFrom = ReadSettingText(caller::kSettingDoIpDiscoveryIPv6RangeFrom, location);
    settings.m_strIPv6RangeTo = ReadSettingText(caller::kSettingDoIpDiscoveryIPv6RangeTo, location);

    // m_bUseSubnet is 1 here, so a stored range only survives while the
    // TCP/IP search is off.
    if ((settings.m_bDoIpDiscovery && settings.m_bUseSubnet) || !settings.m_ipv4RangeFrom.valid() ||
        !settings.m_ipv4RangeTo.valid())
        GetSubnetRange(settings.m_subnetMask, settings.m_localAddress, settings.m_ipv4RangeFrom,
                       settings.m_ipv4RangeTo);
}

void SaveDiscoverySettings(const DiscoverySettings& settings, int32_t callerMode) {
    const int location = DiscoverySettingsLocation(callerMode);
    caller::SetSettingInt(caller::kSettingDoIpDiscoveryUseSubnet, settings.m_bUseSubnet, location);
    caller::SetSettingInt(caller::kSettingDoIpDiscovery, settings.m_bDoIpDiscovery, location);
    caller::SetSettingInt(caller::kSettingDoIpxDiscovery, settings.m_bDoIpxDiscovery, location);
    // The bounds are stored as printable text because loading parses them from text again.
    caller::SetSettingString(caller::kSettingDoIpDiscoveryRangeFrom,
                          settings.m_ipv4RangeFrom.get_printable().c_str(), location);
    caller::SetSettingString(caller::kSettingDoIpDiscoveryRangeTo, settings.m_ipv4RangeTo.get_printable().c_str(),
                          location);
    caller::SetSettingString(caller::kSettingDoIpDiscoveryIPv6RangeFrom, settings.m_strIPv6RangeFrom.c_str(),
                          location);
    caller::SetSettingString(caller::kSettingDoIpDiscoveryIPv6RangeTo, settings.m_strIPv6RangeTo.c_str(), location);
}

// All flags are cleared first, so nothing from an earlier mode remains. Mode 141 then ends with
// flags 11 and 12 set, mode 163 with 11, 12, 14 and 15, and any other legacy mode with flag 0 and
// m_bFindLarch. A configured caller returns before any write, so *searchKind keeps its value too.
void ApplyModeFamilyDefaults(DiscoverySettings& settings, int32_t callerMode, int32_t* searchKind) {
    if (callerMode == caller::kConfiguredCaller) return;
    settings.m_familyFlags.fill(0);
    settings.m_bFindLarch = 0;
    if (callerMode == caller::kLegacyDiscoveryCaller141 || callerMode == caller::kLegacyDiscoveryCaller163) {
        settings.m_familyFlags[kFlagArcs28And30] = 1;
        settings.m_familyFlags[kFlagArcs29And31] = 1;
        if (callerMode == caller::kLegacyDiscoveryCaller163) {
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
