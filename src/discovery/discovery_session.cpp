#include "discovery/discovery_session.h"

#include <cstdlib>
#include <optional>

#include "caller/settings_table.h"
#include "config/discovery_module.h"
#include "platform/os_version.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"

namespace discovery {

std::string PrepareDiscovery(DiscoverySession& session) {
    FillAvailability(session.settings, session.caller);
    LoadDiscoverySettings(session.settings, session.caller);
    return store::ReadCommName();
}

bool NothingSelectedToSearch(int32_t searchKind, const DiscoverySettings& settings,
                             int32_t anyFamilySelected) {
    bool anyFlag = false;
    for (const int32_t flag : settings.m_familyFlags) anyFlag = anyFlag || flag != 0;
    // A search kind other than 0 is enough to pass this test without any family. The run then
    // still needs IP or IPX search switched on.
    if (searchKind == 0 && !anyFlag && anyFamilySelected == 0) return true;
    return settings.m_bDoIpDiscovery == 0 && settings.m_bDoIpxDiscovery == 0;
}

uint8_t IPv6OsSupport(const caller::Caller& caller) {
    long threshold = kLegacyIpv6OsThreshold;
    // As atoi reads it: leading digits, 0 without any (or without a
    // configuration).
    if (caller.IsConfigured()) threshold = std::strtol(caller.Check(kOsVersionCheck).c_str(), nullptr, 10);
    return platform::OperatingSystemMajorVersion() <= threshold ? 0 : 1;
}

bool ReadStoredSnmpSettings(const caller::Caller& caller, store::SnmpCredentials& credentials) {
    store::CSNMPRegistry registry(caller);
    return store::DriverModule(caller)
               ? store::ReadIniSettings(registry, credentials.version, credentials.idFilePath)
               : store::ReadRegistrySettings(registry, credentials.version, credentials.idFilePath);
}

int StoredSweepRate(const caller::Caller& caller) {
    const int32_t rate =
        caller::GetSettingInt(caller, caller::kSettingDiscoverySweepRate, DiscoverySettingsLocation(caller));
    return rate > 0 ? rate : kDefaultSweepRate;
}

RunInputs PrepareRunInputs(const DiscoverySession& session) {
    RunInputs inputs;
    inputs.caller = session.caller;
    inputs.settings = session.settings;
    inputs.broadcastTimeout = session.broadcastTimeout;
    inputs.sweepRate = session.sweepRate > 0 ? session.sweepRate : StoredSweepRate(session.caller);
    // A run starts with SNMPv1 and no SNMPv3 texts (not even the default
    // tag); only a decrypted ID file fills them.
    inputs.credentials.version = store::kVersionCodeV1V2;
    inputs.credentials.idFile.tag.clear();
    inputs.ipv6OsSupport = IPv6OsSupport(session.caller) != 0;
    ReadStoredSnmpSettings(session.caller, inputs.credentials);
    if (store::VersionUsesV3(inputs.credentials.version)) {
        const store::IdFileCipher cipher = store::IdFileCipher::Load(session.caller);
        if (std::optional<store::IdFileItems> items = cipher.Decrypt(inputs.credentials.idFilePath)) {
            inputs.credentials.idFile = std::move(*items);
            inputs.idFileDecrypted = true;
        }
    }
    return inputs;
}

bool SelectForStart(DiscoverySession& session) {
    if (session.caller.UsesCallCommunity())
        session.caller = session.caller.WithCallCommunity(store::ReadCommName());

    int32_t anyFamilySelected = 0;
    if (session.caller.IsConfigured()) {
        const LDDM::CDiscoveryModule* configuration = session.caller.configuration();
        session.searchKind = kModeDefaultsSearchKind;
        anyFamilySelected = configuration && configuration->GetProducts()->IsAnyChecked() ? 1 : 0;
        session.settings.m_familyFlags.fill(0);
    }
    return !NothingSelectedToSearch(session.searchKind, session.settings, anyFamilySelected);
}

StartOutcome StartSelectedRun(const DiscoverySession& session, DiscoveryEngine& engine,
                              const std::function<bool()>& begin) {
    // The inputs of the new run are read only once the workers of the
    // earlier one have ended.
    engine.WaitForWorkers();
    // Called after the wait, so the earlier run has already told the window of its end. An empty
    // function counts as agreement.
    if (begin && !begin()) return StartOutcome::NotBegun;
    // The inputs are prepared before Start can refuse, so the stores are read even when the
    // outcome is Busy.
    return engine.Start(PrepareRunInputs(session)) ? StartOutcome::Started : StartOutcome::Busy;
}

StartOutcome StartDiscovery(DiscoverySession& session, DiscoveryEngine& engine,
                            const std::function<bool()>& begin) {
    // Changes made to the session here stay in place even when nothing is selected and no run
    // follows.
    if (!SelectForStart(session)) return StartOutcome::NothingSelected;
    return StartSelectedRun(session, engine, begin);
}

void EndDiscovery(DiscoveryEngine& engine, const caller::Caller& caller) {
    engine.WaitForWorkers();
    engine.ResetRunState();
    engine.SaveLastDiscovered(caller);
}

}  // namespace discovery
