// The lab: real SNMP agents (net-snmp's snmpd) on virtual links, inside
// network namespaces that the lab creates and removes itself.
//
// Layout: a bridge per segment, all bridges in one namespace of their own;
// one namespace per device with a veth link ("eth0") to its segment's
// bridge; one manager namespace with one link per segment ("seg0", "seg1",
// ...) and no default route. Addresses come from 198.51.100.0/24 and
// 2001:db8::/32; IPv6 duplicate address detection is off, so every address
// is usable at once.
//
// A second link of the manager: one segment (secondSubnetSegment) is on a
// subnet of its own, 203.0.113.0/24 and 2001:db8:8::/64 (manager .1 and ::1),
// while the others share 198.51.100.0/24. The manager's links are made in
// the order of managerLinkOrder, which is their interface order there, so a
// test chooses which link a program sees first.
//
// A router (routerSegment): a namespace with one leg on that segment (its
// next free address) and one on a routed segment, 192.0.2.0/24 and
// 2001:db8:9::/64 (router .1 and ::1), with forwarding on. Devices with
// behindRouter live there, their default routes via the router; the
// manager's route to the routed segment goes via the router's segment
// address. The router forwards unicast only: broadcasts and link-scope
// multicasts (255.255.255.255, FF02::1) stay on their link.
//
// Every namespace, link and process the lab made is removed when the Lab is
// destroyed, and also when the test process dies (a supervisor process
// watches it). Traffic of a test must be sent from inside the manager
// namespace (ScopedManagerNamespace, or RunInManager for child processes).
//
// Device farms stand beside the agents for scale: one namespace on a segment
// whose one process (the device_farm program) answers as thousands of SNMP
// devices, each with an address of its own from a block of 198.18.0.0/15
// (and of 2001:db8:ff:FARM::/64). The manager reaches a farm's blocks
// through the farm's own segment address, so the manager holds one
// neighbour entry per farm, not one per device. A local-subnet search lists
// only devices of the manager's own subnets: with farms that are not routed,
// the manager's seg0 address has a /10 prefix (198.0.0.0/10 holds the agents
// and every farm) without its prefix route. A routed farm answers no
// broadcast, as behind a router, and then no prefix of the manager covers it.
// The lab is ready once every farm listens. Device i of a farm answers
//   sysObjectID 1.3.6.1.2.1.1.2.0            <sysObjectId>.(i+1)
//   sysDescr, sysName 1.3.6.1.2.1.1.1.0/.5.0 "<model> i" (sysDescr adds ", simulated")
//   sysLocation 1.3.6.1.2.1.1.6.0            "<location> i"
//   sysUpTime 1.3.6.1.2.1.1.3.0
//   ENT.2.3.50.1.2.3.1.2.1 and .1 (name)     "<name> i"
//   ENT.2.3.50.1.2.4.1.4.1.1 (location)      "<location> i"
//   ENT.2.3.50.1.2.3.1.3.1 (model name)      "<model> i"
// and, as snmpd does, noSuchName (SNMPv1) or noSuchObject (SNMPv2c) for
// anything else; a foreign community gets no answer. With v3 it answers
// SNMPv3 engine discovery with a Report carrying its own engine id, and the
// GETs of its users (MD5 or SHA, DES, AES or no privacy; each may read at its
// own level) as snmpd does, Reports for USM failures included. Broadcasts
// (255.255.255.255, FF02::1) are answered by every device, each from its own
// address; a request to one device's address by that device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace lab {

// One SNMPv3 user of an agent, in snmpd's names: authentication "MD5",
// "SHA" or "SHA-224/256/384/512", privacy "" (none), "DES", "AES",
// "AES-192" or "AES-256". The device farm knows MD5, SHA, DES and AES only.
struct V3User {
    std::string name;
    std::string auth;
    std::string authPassword;
    std::string priv;
    std::string privPassword;
};

// A fixed value an agent answers for an OID (snmpd's `override`); type is
// snmpd's name for it, e.g. "octet_str", "integer", "object_id".
struct Override {
    std::string oid;
    std::string type;
    std::string value;
};

struct DeviceSetup {
    std::string sysObjectId;           // dotted numeric
    std::string community = "meadow";  // empty: no v1/v2c access (v3 only)
    // Which community versions the agent answers: empty for both, "v1" or
    // "v2c" for that one only (the other is ignored as a wrong community).
    std::string communityVersions;
    std::vector<Override> overrides;
    std::vector<V3User> users;
    int segment = 0;
    std::string extraConfig;  // appended to the agent's snmpd.conf
    // On the routed segment behind the router (LabLayout::routerSegment);
    // `segment` is then not used.
    bool behindRouter = false;
    // "ADDRESS/PREFIX": the device is set up for another subnet and has this
    // IPv4 address on its segment's link instead of one of the segment's
    // (it answers broadcasts, and reaches the segment's subnet on the link).
    std::string foreignIpv4;
};

// One device farm. The program's own flags are in tests/lab/device_farm.cpp.
struct FarmSetup {
    int segment = 0;
    int devices = 1000;                // 1..65534
    int maxLatencyMs = 0;              // each answer waits its own time, evenly 0..maxLatencyMs
    int lossPercent = 0;               // each device ignores this share of the requests it gets
    uint64_t seed = 1;                 // of the loss and latency draws
    bool v3 = false;                   // answer SNMPv3 (engine discovery; GETs of `users`)
    std::vector<V3User> users;         // implies v3
    std::string community = "meadow";  // empty: no SNMPv1/v2c answers
    bool v2cOnly = false;              // the community is answered by SNMPv2c only
    std::string sysObjectId;  // the family, dotted; empty: ENT.2.3.24 (a scanner family of the samples)
    std::string name = "Farm device";
    std::string location = "Farm room";
    std::string model = "Farm model";
    std::vector<std::string> extraArgs;  // further device_farm flags
    // Behind a router: the farm answers no broadcast, and its blocks lie
    // outside every subnet of the manager (the manager's seg0 keeps its own
    // prefix unless some other farm is not routed).
    bool routed = false;
};

struct LabLayout {
    int segments = 1;
    // The segment on 203.0.113.0/24 (and 2001:db8:8::/64); -1: none.
    int secondSubnetSegment = -1;
    // The manager's links in the order they are made (each segment once);
    // empty: 0, 1, ...
    std::vector<int> managerLinkOrder;
    // The segment of the router's first leg; -1: no router.
    int routerSegment = -1;
    std::vector<DeviceSetup> devices;
    std::vector<FarmSetup> farms;
};

struct Device {
    std::string name;       // namespace name
    std::string ipv4;       // "198.51.100.2"
    std::string ipv6;       // global, "2001:db8::2" (compressed text)
    std::string linkLocal;  // "fe80::..." of its eth0, without scope
    int segment = 0;        // -1 behind the router
    bool behindRouter = false;
};

struct Router {
    std::string name;                          // namespace name
    int segment = 0;                           // of its first leg
    std::string ipv4, ipv6;                    // on that segment: the manager's gateway to the routed segment
    std::string routedSubnet4, routedSubnet6;  // "192.0.2.0/24", "2001:db8:9::/64"
};

struct Farm {
    std::string name;  // namespace name
    int segment = 0;
    std::string ipv4;  // the farm's own segment address, the manager's gateway to its devices
    std::string ipv6;
    size_t devices = 0;
    std::string firstIpv4, lastIpv4;  // of device 0 and of the last device
    std::string firstIpv6, lastIpv6;  // compressed text
    std::string block4, block6;       // the routed blocks, "198.18.0.0/22"

    // The addresses of device `index` (no check against `devices`).
    std::string DeviceIpv4(size_t index) const;
    std::string DeviceIpv6(size_t index) const;
};

// What a farm counted since it started.
struct FarmCounts {
    uint64_t broadcastRequests = 0;  // datagrams to 255.255.255.255 or a multicast group
    uint64_t broadcastAnswers = 0;   // answers sent to them, one per device and request
    uint64_t broadcastLost = 0;      // device answers left out on purpose (lossPercent)
    uint64_t unicastRequests = 0;    // datagrams to one device's address
    uint64_t unicastAnswers = 0;
    uint64_t unicastLost = 0;
    uint64_t silent = 0;         // requests a device did not answer (foreign community, not SNMP)
    uint64_t sendFailed = 0;     // answers the kernel refused
    uint64_t sendDeferred = 0;   // times a full send buffer held answers back for later
    uint64_t strayRequests = 0;  // datagrams to no device's address
    uint64_t pending = 0;        // answers waiting for their time
    // The most unicast requests whose answers waited at once (latency or a
    // full send buffer): with a latency, a bound on the sender's requests in
    // flight.
    uint64_t unicastWaitingMax = 0;
};

// How device_farm reports them and the lab reads them: a line
// "NAME VALUE" for each.
inline constexpr std::pair<const char*, uint64_t FarmCounts::*> kFarmCountNames[] = {
    {"broadcast_requests", &FarmCounts::broadcastRequests},
    {"broadcast_answers", &FarmCounts::broadcastAnswers},
    {"broadcast_lost", &FarmCounts::broadcastLost},
    {"unicast_requests", &FarmCounts::unicastRequests},
    {"unicast_answers", &FarmCounts::unicastAnswers},
    {"unicast_lost", &FarmCounts::unicastLost},
    {"silent", &FarmCounts::silent},
    {"send_failed", &FarmCounts::sendFailed},
    {"send_deferred", &FarmCounts::sendDeferred},
    {"stray_requests", &FarmCounts::strayRequests},
    {"pending", &FarmCounts::pending},
    {"unicast_waiting_max", &FarmCounts::unicastWaitingMax}};

class Lab {
public:
    // Empty when the lab can run here, else the reason (not root, or no
    // network namespaces on this computer). Lab tests skip with this reason;
    // a program the lab needs that is missing is not a reason to skip: the
    // constructor throws instead.
    static std::string Unavailable();

    // Brings the whole lab up; agents start in parallel and the constructor
    // returns once every agent answers. Throws std::runtime_error on failure
    // (after removing whatever was made).
    explicit Lab(const LabLayout& layout);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const std::vector<Device>& devices() const;
    const Device& device(size_t index) const { return devices().at(index); }
    std::string managerNamespace() const;
    // The manager's link to `segment` (an interface name inside the manager
    // namespace) and its addresses there.
    std::string managerInterface(int segment) const;
    std::string managerIpv4(int segment) const;
    std::string managerIpv6(int segment) const;
    // The router of LabLayout::routerSegment; throws std::out_of_range when
    // the layout has none.
    const Router& router() const;

    // Stops the device's agent (the address stays, it just does not answer).
    void Silence(size_t index);
    // Starts the device's agent again after Silence.
    void Resume(size_t index);
    // Removes the device's namespace and link altogether.
    void Remove(size_t index);

    // Runs a program inside a device's namespace in the background (e.g. a
    // rogue responder, or LAB_UDP_ECHO with a port: a UDP echo server); it is
    // ended by the Lab at the latest. Returns once the program is inside the
    // device's namespace; its output goes to folder()/devN/started.log.
    int StartInDevice(size_t index, const std::string& program, const std::vector<std::string>& args);
    // Ends a process started by StartInDevice.
    void Stop(int pid);

    // Runs a program inside the manager namespace and waits for it.
    testing_support::ProcessResult RunInManager(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const std::string& input = {}) const;

    const std::vector<Farm>& farms() const;
    const Farm& farm(size_t index) const { return farms().at(index); }
    // The farm's counters now: the farm is asked and writes them. A farm's
    // output goes to folder()/farmN/farm.log.
    FarmCounts FarmCounters(size_t index) const;

    // Folder of this lab's files (agent configurations, logs).
    std::string folder() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The full path of a system program such as `ip` or `sysctl`, looked up in
// the system folders (RunInManager does no PATH search); the name itself
// when it is in none of them.
std::string SystemProgram(const std::string& name);

// Moves the calling thread into the lab's manager namespace for its
// lifetime; threads started meanwhile inherit it.
class ScopedManagerNamespace {
public:
    explicit ScopedManagerNamespace(const Lab& lab);
    ~ScopedManagerNamespace();
    ScopedManagerNamespace(const ScopedManagerNamespace&) = delete;
    ScopedManagerNamespace& operator=(const ScopedManagerNamespace&) = delete;

private:
    int original_ = -1;
};

}  // namespace lab

// In a test: skips the test when the lab cannot run here.
#define LAB_REQUIRED()                                                  \
    do {                                                                \
        const std::string why_ = ::lab::Lab::Unavailable();             \
        if (!why_.empty()) GTEST_SKIP() << "lab unavailable: " << why_; \
    } while (0)
