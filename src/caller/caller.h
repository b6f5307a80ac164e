// Caller: who is calling, as one immutable value. An export builds it once,
// after its configuration load, from its arguments and the loaded
// configuration, and hands it down; nothing below the exports looks the
// caller up anywhere else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "caller/language_library.h"

namespace LDDM {
class CDiscoveryModule;
}

namespace caller {

// Caller modes with a meaning of their own.
inline constexpr int32_t kConfiguredCaller = -1;
inline constexpr int32_t kLegacyDiscoveryCaller141 = 141;
inline constexpr int32_t kLegacyDiscoveryCaller163 = 163;

// The generic resource id whose value 1 gives a configured caller a read
// community of its own.
inline constexpr const char* kCallCommunityResource = "SNMPCOMMNAME";
// The check that grants SNMPv3, and the value that grants it (compared
// exactly).
inline constexpr const char* kSnmpVersionsCheck = "SNMP";
inline constexpr const char* kSnmpAllVersions = "v1:v2:v3";

class Caller {
public:
    // The legacy application code 0: what a call is before an export says
    // otherwise.
    Caller() = default;
    // A caller by mode: -1 takes what `configuration` holds (null: a
    // configured caller without a configuration), any other mode is a legacy
    // caller that reads no configuration.
    static Caller Build(int32_t mode, bool v3Allowed, LDDM::CDiscoveryModule* configuration);
    // A legacy caller (mode other than -1).
    static Caller Legacy(int32_t mode, bool v3Allowed = false);
    // A configured caller whose SNMPv3 permission comes from its check
    // "SNMP".
    static Caller Configured(LDDM::CDiscoveryModule* configuration);
    // The builder of the exports and of the command that plays one: mode -1
    // reads the shared configuration model as loaded now.
    static Caller ForCall(int32_t mode, bool v3Allowed);
    // ForCall(-1, the loaded configuration's SNMPv3 permission).
    static Caller ForLoadedConfiguration();

    // The same caller whose call carries `community` as its read community.
    Caller WithCallCommunity(std::string community) const;

    int32_t mode() const { return mode_; }
    // Mode -1: the call's behaviour comes from its configuration.
    bool IsConfigured() const { return mode_ == kConfiguredCaller; }
    // The two legacy discovery callers, 141 and 163.
    bool IsLegacyDiscovery() const {
        return mode_ == kLegacyDiscoveryCaller141 || mode_ == kLegacyDiscoveryCaller163;
    }
    // The legacy scanner caller 163, whose family defaults differ from 141's.
    bool IsLegacyScanner() const { return mode_ == kLegacyDiscoveryCaller163; }
    // The modes a discovery dialog opens for: -1, 141 and 163.
    bool OpensDiscovery() const { return IsConfigured() || IsLegacyDiscovery(); }

    // SNMPv3 permission of the dialogs.
    bool v3Allowed() const { return v3Allowed_; }

    // What the call reads of its configuration, as it was when the value was
    // built. A legacy caller, or a configured one without a configuration,
    // has none: ids read -1 and checks empty.
    bool HasConfiguration() const { return hasConfiguration_; }
    const std::string& moduleKey() const { return moduleKey_; }
    int32_t ResId(std::string_view name) const;
    std::string Check(std::string_view name) const;
    // The configuration model itself, for its product families, whose
    // checked and found marks change during a call; null unless configured.
    LDDM::CDiscoveryModule* configuration() const { return configuration_; }

    // The file the caller's language library is loaded from: the configured
    // name for a configured caller (empty without a configuration: nothing
    // is loaded), "DiscoveryLang.dll" for every other caller.
    const std::string& languageLibraryName() const { return languageLibraryName_; }
    // Loads it by the module search; the owner frees it.
    LanguageLibrary LoadLanguageLibrary() const;

    // Whether the call's requests carry the call's own read community: a
    // configured caller whose "SNMPCOMMNAME" id is 1.
    bool UsesCallCommunity() const { return usesCallCommunity_; }
    // The call's read community as last read (empty: none yet).
    const std::string& callCommunity() const { return callCommunity_; }

private:
    int32_t mode_ = 0;
    bool v3Allowed_ = false;
    bool hasConfiguration_ = false;
    std::string moduleKey_;
    std::map<std::string, int32_t, std::less<>> resIds_;
    std::map<std::string, std::string, std::less<>> checks_;
    LDDM::CDiscoveryModule* configuration_ = nullptr;
    std::string languageLibraryName_ = kDefaultLanguageLibrary;
    bool usesCallCommunity_ = false;
    std::string callCommunity_;
};

}  // namespace caller
