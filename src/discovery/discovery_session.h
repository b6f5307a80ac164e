// The steps of a discovery run that the discovery dialog takes when it opens,
// when the user starts a run and when the run ends, without the window: the
// dialog calls them, and so does the headless discovery command, so both
// build the same inputs for a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "caller/caller.h"
#include "discovery/device_list.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_settings.h"
#include "discovery/run_inputs.h"
#include "store/snmp_credentials.h"

namespace discovery {

// The search kind the exporting call gives a discovery dialog before it runs.
inline constexpr int32_t kExportSearchKind = 4;
// Legacy callers get IPv6 discovery on systems newer than this major version.
inline constexpr int kLegacyIpv6OsThreshold = 5;
// The configuration check that holds that threshold for a configured caller.
inline constexpr const char* kOsVersionCheck = "OSVERSION";

// What a discovery dialog keeps between runs and a run starts from: its
// caller, its search kind and its search settings (which the discovery
// settings dialog edits). A run copies what it needs into its RunInputs.
struct DiscoverySession {
    // The caller the dialog was opened for; a run's start replaces it by the
    // same caller with the user's current read community.
    caller::Caller caller;
    int32_t searchKind = kExportSearchKind;
    DiscoverySettings settings;
    // The actual broadcasts' time-out in seconds for the runs of this
    // session; 0 leaves it to the time-out file (GetBroadcastTimeout).
    int broadcastTimeout = 0;
    // Range addresses behind a router asked per second; 0 leaves it to the
    // stored setting (DiscoverySweepRate).
    int sweepRate = 0;
    // The device list the dialog shows and OK stores.
    DeviceList devices;
};

// The sweep rate of the caller's discovery settings location; a stored
// value that is not positive gives the default.
int StoredSweepRate(const caller::Caller& caller);

// When the dialog opens: this computer's availability and the caller's
// discovery settings loaded into session.settings, then the user's read
// community, which is returned.
std::string PrepareDiscovery(DiscoverySession& session);

enum class StartOutcome {
    Started,
    NothingSelected,  // nothing to search: no run, the dialog only clears its list
    NotBegun,         // the window did not begin the run (begin returned false)
    Busy,             // a run started meanwhile (from inside the pump) and still runs
};

// The user starts a run: refreshes the call's community where the caller has
// one of its own, sets the search kind and family choice of a configured
// caller, and stops with NothingSelected when nothing is selected to search.
// Otherwise waits for the workers of an earlier run (pumping), calls `begin`
// (the dialog's BeginDiscoveryUi; false keeps the run from starting), then
// prepares the run's inputs (stored SNMP version and ID file, decrypted for
// SNMPv3; the IPv6 OS support; the call community) and starts the run.
StartOutcome StartDiscovery(DiscoverySession& session, DiscoveryEngine& engine,
                            const std::function<bool()>& begin = {});
// StartDiscovery in its two halves, for a dialog that looks at its own state
// in between: the community, search kind and family steps (false: nothing is
// selected to search), then the wait, `begin` and the start.
bool SelectForStart(DiscoverySession& session);
StartOutcome StartSelectedRun(const DiscoverySession& session, DiscoveryEngine& engine,
                              const std::function<bool()>& begin = {});

// The inputs of a run of `session` as StartDiscovery prepares them, reading
// the stores and decrypting the ID file now.
RunInputs PrepareRunInputs(const DiscoverySession& session);

// The run ends: waits for both workers (pumping), empties the run state and
// records the listed devices as the caller's last-discovered list. Must not
// be called from inside a window call of a worker.
void EndDiscovery(DiscoveryEngine& engine, const caller::Caller& caller);

// The parts of StartDiscovery on their own.

// True when a run would search nothing: no search kind, no family flag and no
// configured family, or neither TCP/IP nor IPX search on.
bool NothingSelectedToSearch(int32_t searchKind, const DiscoverySettings& settings,
                             int32_t anyFamilySelected);
// 1 unless the operating system's major version is at most the caller's
// threshold: the configuration's "OSVERSION" check read as a decimal number
// for a configured caller, kLegacyIpv6OsThreshold for every other caller.
uint8_t IPv6OsSupport(const caller::Caller& caller);
// The caller's stored SNMP version and ID-file path into `credentials`: from
// the INI file for driver callers, from the registry key otherwise. Leaves
// them as they were when nothing is stored.
bool ReadStoredSnmpSettings(const caller::Caller& caller, store::SnmpCredentials& credentials);

}  // namespace discovery
