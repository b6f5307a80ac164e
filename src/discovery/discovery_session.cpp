/*
 * Decides whether a discovery run has anything to search, gathers its inputs and hands them to the
 * engine. StartDiscovery goes through SelectForStart, which may change the session, and then
 * StartSelectedRun, which only reads it. For a configured caller, the family choice and the IPv6
 * threshold come from the configuration module; other callers use the session's flags and a fixed
 * threshold. The inputs are a copy, so later edits to the session do not reach a run under way.
 */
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

// Null can mean another kind of caller or a configuration that is not there, so code that must
// tell the two apart also tests callerMode.
const LDDM::CDiscoveryModule* ConfigurationOf(int32_t callerMode) {
    return callerMode == caller::kConfiguredCaller ? LDDM::CDiscoveryModule::GetInstance() : nullptr;
}


}  // namespace

std::string PrepareDiscovery(DiscoverySession& session) {
    FillAvailability(session.settings, session.callerMode);
    LoadDiscoverySettings(session.settings, session.callerMode);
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

uint8_t IPv6OsSupport(int32_t callerMode) {
    long threshold = kLegacyIpv6OsThreshold;
    if (callerMode == caller::kConfiguredCaller) {
        const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode);
        // As atoi reads it: leading digits, 0 without any.
        threshold =
            configuration ? std::strtol(configuration->GetCheck(kOsVersionCheck).c_str(), nullptr, 10) : 0;
    }
    // With the legacy threshold of 5, major version 5 gives 0 and version 6 gives 1. A configured
    // caller without a configuration has threshold 0, so version 1 or higher gives 1.
    return platform::OperatingSystemMajorVersion() <= threshold ? 0 : 1;
}

bool ReadStoredSnmpSettings(int32_t callerMode, store::SnmpCredentials& credentials) {
    store::CSNMPRegistry registry(callerMode);
    return store::DriverModule(callerMode)
               ? store::ReadIniSettings(registry, credentials.version, credentials.idFilePath)
               : store::ReadRegistrySettings(registry, credentials.version, credentials.idFilePath);
}

RunInputs PrepareRunInputs(const DiscoverySession& session) {
    RunInputs inputs;
    inputs.callerMode = session.callerMode;
    inputs.settings = session.settings;
    inputs.broadcastTimeout = session.broadcastTimeout;
    // A run starts with SNMPv1 and no SNMPv3 texts (not even the default
    // tag); only a decrypted ID file fills them.
    inputs.credentials.version = store::kVersionCodeV1V2;
    inputs.credentials.idFile.tag.clear();
    inputs.ipv6OsSupport = IPv6OsSupport(session.callerMode) != 0;
    // Must follow the defaults above: when nothing is stored the credentials are left alone, and
    // the run keeps the version set there.
    ReadStoredSnmpSettings(session.callerMode, inputs.credentials);
    if (store::VersionUsesV3(inputs.credentials.version)) {
        const store::IdFileCipher cipher = store::IdFileCipher::Load();
        // A failed decryption does not stop the run. The stored version stays, and idFileDecrypted
        // remains false so that identification can tell.
        if (std::optional<store::IdFileItems> items = cipher.Decrypt(inputs.credentials.idFilePath)) {
            inputs.credentials.idFile = std::move(*items);
            inputs.idFileDecrypted = true;
        }
    }
    inputs.callCommunity = store::CallCommunityFor(session.callerMode);
    return inputs;
}

bool SelectForStart(DiscoverySession& session) {
    const int32_t callerMode = session.callerMode;
    const LDDM::CDiscoveryModule* configuration = ConfigurationOf(callerMode);
    if (configuration && store::ConfigurationUsesCallCommunity())
        caller::CallContext::Instance().callCommunity = store::ReadCommName();

    int32_t anyFamilySelected = 0;
    if (callerMode == caller::kConfiguredCaller) {
        session.searchKind = kModeDefaultsSearchKind;
        anyFamilySelected = configuration && configuration->GetProducts()->IsAnyChecked() ? 1 : 0;
        // A configured caller picks families in the configuration, so old legacy flags are cleared
        // here; otherwise they would count as a choice below and be copied into the run's inputs.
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

void EndDiscovery(DiscoveryEngine& engine, int32_t callerMode) {
    // Waiting first keeps the steps below from working on run state that a worker is still
    // filling.
    engine.WaitForWorkers();
    engine.ResetRunState();
    engine.SaveLastDiscovered(callerMode);
}

}  // namespace discovery
