// The steps of a discovery run that the discovery dialog takes when it opens,
// when the user starts a run and when the run ends, without the window: the
// dialog calls them, and so does the headless discovery command, so both
// build the same state for a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "discovery/discovery_engine.h"
#include "discovery/discovery_settings.h"
#include "store/snmp_credentials.h"

namespace discovery {

// The search kind the exporting call gives a discovery dialog before it runs.
inline constexpr int32_t kExportSearchKind = 4;
// Legacy callers get IPv6 discovery on systems newer than this major version.
inline constexpr int kLegacyIpv6OsThreshold = 5;
// The configuration check that holds that threshold for a configured caller.
inline constexpr const char* kOsVersionCheck = "OSVERSION";

// When the dialog opens: this computer's availability and the caller's
// discovery settings loaded into engine.m_settings (for engine.m_nCallerMode),
// then the user's read community, which is returned.
std::string PrepareDiscovery(DiscoveryEngine& engine);

enum class StartOutcome { Started, NothingSelected };

// The user starts a run: refreshes the call's community where the caller has
// one of its own, sets the search kind and family choice of a configured
// caller, and stops with NothingSelected when nothing is selected to search.
// Otherwise fills the run's credentials (stored SNMP version and ID file,
// decrypted for SNMPv3), the IPv6 OS support byte, and starts the workers.
StartOutcome StartDiscovery(DiscoveryEngine& engine, int32_t& searchKind);

// The run ends: waits for both workers (calling `pump` meanwhile, see
// DiscoveryEngine::JoinWorkers), empties the run state and records the
// listed devices as the last-discovered list. Must not be called from inside
// a window call of a worker.
void EndDiscovery(DiscoveryEngine& engine, const std::function<void()>& pump = {});

// The parts of StartDiscovery on their own.

// True when a run would search nothing: no search kind, no family flag and no
// configured family, or neither TCP/IP nor IPX search on.
bool NothingSelectedToSearch(int32_t searchKind, const DiscoverySettings& settings,
                             int32_t anyFamilySelected);
// 1 unless the operating system's major version is at most the caller's
// threshold: the configuration's "OSVERSION" check read as a decimal number
// for a configured caller, kLegacyIpv6OsThreshold for every other caller.
uint8_t IPv6OsSupport(int32_t callerMode);
// The caller's stored SNMP version and ID-file path into `credentials`: from
// the INI file for driver callers, from the registry key otherwise. Leaves
// them as they were when nothing is stored.
bool ReadStoredSnmpSettings(int32_t callerMode, store::SnmpCredentials& credentials);

}  // namespace discovery
