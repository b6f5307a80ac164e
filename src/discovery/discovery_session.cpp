#include "discovery/discovery_session.h"

#include <cstdlib>
#include <optional>

#include "caller/call_context.h"
#include "config/discovery_module.h"
#include "platform/os_version.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"

namespace discovery {

namespace {

const LDDM::CDiscoveryModule* ConfigurationOf(int32_t callerMode) {
    return callerMode == caller::kConfiguredCaller ? LDDM::CDiscoveryModule::GetInstance() : nullptr;
}


// A run starts with SNMPv1 and no SNMPv3 texts; only a decrypted ID file
// fills them again. The protocol codes are left, as only a decrypted file
// makes them count.
void ClearRunCredentials(store::SnmpCredentials& credentials) {
    credentials.version = store::kVersionCodeV1V2;
    credentials.idFile.WipePasswords();
    credentials.idFile.user.clear();
    credentials.idFile.tag.clear();
}

}  // namespace

std::string PrepareDiscovery(DiscoveryEngine& engine) {
    FillAvailability(engine.m_settings, engine.m_nCallerMode);
    LoadDiscoverySettings(engine.m_settings, engine.m_nCallerMode);
    return store::ReadCommName();
}

bool NothingSelectedToSearch(int32_t searchKind, const DiscoverySettings& settings,
                             int32_t anyFamilySelected) {
    bool anyFlag = false;
    for (const int32_t flag : settings.m_familyFlags) anyFlag = anyFlag || flag != 0;
    if (searchKind == 0 && !anyFlag && anyFamilySelected == 0) return true;
    return settings.m_bDoIpDiscovery == 0 && settings.m_bDoIpxDiscovery == 0;
}

uint8_t IPv6OsSupport(int32_t callerMode) {
    long threshold = kLegacyIpv6OsThreshold;
    if (callerMode == caller::kConfiguredCaller) {
        const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode);
        // As atoi reads it: leading digits, 0 without any.
        threshold =
            configuration ? std::strtol(configuration->GetCheck(kOsVersionCheck).c_str(), nullptr, 10) : 0;
    }
    return platform::OperatingSystemMajorVersion() <= threshold ? 0 : 1;
}

bool ReadStoredSnmpSettings(int32_t callerMode, store::SnmpCredentials& credentials) {
    store::CSNMPRegistry registry(callerMode);
    return store::DriverModule(callerMode)
               ? store::ReadIniSettings(registry, credentials.version, credentials.idFilePath)
               : store::ReadRegistrySettings(registry, credentials.version, credentials.idFilePath);
}

StartOutcome StartDiscovery(DiscoveryEngine& engine, int32_t& searchKind) {
    const int32_t callerMode = engine.m_nCallerMode;
    const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode);
    if (configuration && store::ConfigurationUsesCallCommunity()) caller::CallContext::Instance().callCommunity = store::ReadCommName();

    int32_t anyFamilySelected = 0;
    if (callerMode == caller::kConfiguredCaller) {
        searchKind = kModeDefaultsSearchKind;
        anyFamilySelected = configuration && configuration->GetProducts()->IsAnyChecked() ? 1 : 0;
        engine.m_settings.m_familyFlags.fill(0);
    }
    if (NothingSelectedToSearch(searchKind, engine.m_settings, anyFamilySelected))
        return StartOutcome::NothingSelected;

    ClearRunCredentials(engine.m_credentials);
    engine.m_bIPv6OsSupport = IPv6OsSupport(callerMode);
    engine.m_bIdFileDecrypted = 0;

    ReadStoredSnmpSettings(callerMode, engine.m_credentials);
    if (store::VersionUsesV3(engine.m_credentials.version)) {
        const store::IdFileCipher cipher = store::IdFileCipher::Load();
        if (std::optional<store::IdFileItems> items = cipher.Decrypt(engine.m_credentials.idFilePath)) {
            engine.m_credentials.idFile = std::move(*items);
            engine.m_bIdFileDecrypted = 1;
        }
    }
    engine.StartWorkers();
    return StartOutcome::Started;
}

void EndDiscovery(DiscoveryEngine& engine, const std::function<void()>& pump) {
    engine.JoinWorkers(pump);
    engine.ResetRunState();
    engine.SaveLastDiscovered();
}

}  // namespace discovery
