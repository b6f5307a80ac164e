// The broadcast pass of a discovery run, the first worker's body: per
// transport (IPX, IPv4, IPv6) and SNMP version one GET broadcast, each IP
// broadcast preceded by a short dummy broadcast, every responder appended to
// the run state's lists while the identification worker reads them.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/run_state.h"

namespace discovery {

class DiscoveryEngine;

// Fixed targets of the broadcasts.
inline constexpr const char* kIpv4BroadcastTarget = "255.255.255.255:161";
inline constexpr const char* kIpv6BroadcastTarget = "FF02::1/161";
inline constexpr const char* kIpxBroadcastTarget = "00000000:ffffffffffff/36879";

// Time-outs in seconds and the INI file that may change the actual one.
inline constexpr int kDefaultBroadcastTimeout = 15;
inline constexpr int kDummyBroadcastTimeout = 3;
inline constexpr int kMinBroadcastTimeout = 3;
inline constexpr int kMaxBroadcastTimeout = 30;
inline constexpr const char* kBroadcastTimeoutSection = "BroadcastTimeout";
inline constexpr const char* kBroadcastTimeoutKey = "TimeoutValue";
// Language string: the file name of the time-out INI file under
// %ALLUSERSPROFILE%.
inline constexpr unsigned kBroadcastTimeoutFileString = 400;

// Transport codes of DummyBroadcast.
inline constexpr int kDummyTransportIpv4 = 1;
inline constexpr int kDummyTransportIpv6 = 2;

// Runs every broadcast the engine's settings, credentials version and caller
// call for, in order; returns early once a stop is requested.
void RunBroadcastPass(DiscoveryEngine& engine);

// One broadcast each: the time-out from GetBroadcastTimeout(defaultTimeout),
// SNMPv1 with `community` or SNMPv3 without (other versions send nothing),
// responders appended to `list`. 1, or -1 when the target text is not valid.
int BroadCastDiscoveryIP(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                         const std::string& community);
int BroadCastDiscoveryIPV6(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                           const std::string& community);
int BroadCastDiscoveryIPX(DiscoveryEngine& engine, int defaultTimeout, RunList list, int version,
                          const std::string& community);

// The short broadcast before an actual IP broadcast: transport 1 IPv4 or 2
// IPv6 (anything else sends nothing), with the dummy time-out.
void DummyBroadcast(DiscoveryEngine& engine, int version, int transport, RunList list);

// The SNMPv1 community of every broadcast: a configured caller (-1) whose
// configuration sets "SNMPCOMMNAME" to 1 and whose call carries a community
// uses that (at most 259 bytes); everyone else the default read community.
std::string BroadcastCommunity(int32_t callerMode);

// The actual broadcast's time-out: `defaultSeconds` 3 is returned at once;
// otherwise the value at section and key of the time-out INI file when it
// lies between 3 and 30, else `defaultSeconds`. Read afresh on every call.
int GetBroadcastTimeout(const char* section, const char* key, int defaultSeconds);

}  // namespace discovery
