/*
 * Brings up real labs and checks them from outside, using snmpget, ip, plain UDP sockets, /proc
 * and /run/netns. A test builds a LabLayout, often the one from Office, constructs a Lab from it
 * and addresses devices by their index in the layout. SNMP requests go through Get, which runs
 * snmpget inside the manager namespace. The socket helpers send from the calling thread instead,
 * so they need a live ScopedManagerNamespace. The lifetime tests note names and pids while a lab
 * is up, then look for them again once it has been destroyed, killed or swept.
 */
#include "lab/lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "lab/agent_config.h"
#include "support/temp_dir.h"

// Handed to posix_spawn below, so that the lab script starts with this process's environment.
extern char** environ;

namespace {

using lab::DeviceSetup;
using lab::Lab;
using lab::LabLayout;
using testing_support::ProcessResult;
using namespace std::chrono_literals;

// Written without a leading dot. With -On snmpget prints OIDs with one, so the tests put "." in
// front of the expected value.
const std::string kEnterprise = "1.3.6.1.4.1.32473";
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";

// `ip netns` keeps each named namespace as an entry under /run/netns, so the entry's presence is
// the whole check.
bool NamespaceExists(const std::string& name) {
    return std::filesystem::exists("/run/netns/" + name);
}

// A zombie counts as gone: it runs no more, only its parent has not yet
// collected its status.
bool ProcessExists(int pid) {
    // The line reads "PID (NAME) STATE ...". NAME may itself hold blanks and parentheses, so the
    // search is for the last ')', and the state letter stands two characters after it. In "812
    // (sleep) S 1" the ')' is at index 10 and the state 'S' at 12. Text without a ')' counts as no
    // process.
    const std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Device and inode number together identify a namespace, so /proc/PID/ns/net and /run/netns/NAME
// give equal strings when both refer to the same one. The result is empty when the path cannot be
// examined.
std::string NetworkNamespaceOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Namespaces whose names start with `prefix`.
std::set<std::string> NamespacesStartingWith(const std::string& prefix) {
    // With the error_code overload a missing /run/netns gives an empty set instead of an
    // exception; the folder need not exist before the first named namespace is made.
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ignored)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match at position 0 only, which makes this a
        // starts-with test.
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
}

// The manager's and the devices' namespaces only. Those of the bridges and the router are not in
// the list, so a test that cares about the router adds its name itself.
std::vector<std::string> LabNamespaces(const Lab& lab) {
    std::vector<std::string> names = {lab.managerNamespace()};
    for (const auto& device : lab.devices()) names.push_back(device.name);
    return names;
}

// Pids of all processes inside the namespace (`ip netns pids`).
std::vector<int> PidsIn(const std::string& name) {
    // Network namespaces do not change process ids, so these pids can be looked up in this
    // process's /proc. Without output from `ip` the list is empty, which callers rule out before
    // they rely on it.
    const ProcessResult result = testing_support::RunProgram("/usr/bin/ip", {"netns", "pids", name});
    std::vector<int> pids;
    std::istringstream words(result.out);
    for (int pid = 0; words >> pid;) pids.push_back(pid);
    return pids;
}

// Two upper-case digits per byte and nothing between them, the form snmpget's -Ox output has once
// blanks and quotes are gone: "Hi" becomes 4869.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[4];
    // The bytes must be unsigned here: a negative char such as 0xE9 would be widened to FFFFFFE9
    // by the format and then cut to "FFF" by the small buffer.
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex;
}

// snmpget puts blanks between hex bytes and may break long strings over several lines. Neither
// belongs to the value.
std::string WithoutBlanks(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

// One snmpget from the manager; the value alone (-Oqv), OIDs numeric.
ProcessResult Get(const Lab& lab, std::vector<std::string> options, const std::string& agent,
                  const std::string& oid) {
    // One second per try and one retry, so an agent that stays silent costs about two seconds. The
    // caller's options come after these and win over them: "-r", "0" leaves a single try.
    std::vector<std::string> args = {"-t", "1", "-r", "1", "-On", "-Oqv"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(agent);
    args.push_back(oid);
    return lab.RunInManager("snmpget", args);
}

// Works for devices that keep the default community of DeviceSetup and answer SNMPv1. The v3-only
// device of Office does not.
ProcessResult GetV1(const Lab& lab, const std::string& agent, const std::string& oid) {
    return Get(lab, {"-v1", "-c", "meadow"}, agent, oid);
}

// Cuts line ends and blanks at the end only. Text made of nothing else becomes empty, so "no
// output" can be compared with "".
std::string Trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n ");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Sends `message` over UDP from the calling thread's namespace and returns
// the answer (empty after a second without one).
std::string UdpExchange(const std::string& ipv4, int port, const std::string& message) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr);
    std::string answer;
    // Each round sends the message anew, because UDP may lose it and a freshly started echo
    // program may not have its port yet. Ten rounds of 200 ms bound the wait to about two seconds.
    for (int attempt = 0; attempt < 10 && answer.empty(); ++attempt) {
        ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) == 1) {
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Only a datagram with content ends the loop; an empty one leaves `answer` empty and
            // leads to another round.
            if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The model becomes the last part of the sysObjectID: Printer("2", 1) answers
// 1.3.6.1.4.1.32473.2.2 on segment 1. Different models let a test see which agent has answered.
DeviceSetup Printer(const std::string& model, int segment) {
    DeviceSetup device;
    device.sysObjectId = kEnterprise + ".2." + model;
    device.segment = segment;
    return device;
}

// A small office: two segments, a v3-only device among them.
LabLayout Office() {
    // The order of the devices is part of the contract, as tests pick them by index: 0 has the
    // overrides, 1 has both the community and v3 users, 2 is v3 only and 3 is plain. 0 and 3 share
    // segment 0, 1 and 2 share segment 1.
    LabLayout layout;
    layout.segments = 2;
    DeviceSetup first = Printer("1", 0);
    // The quotes and the backslash must survive the quoting of snmpd.conf. The object_id value
    // carries a leading dot because the test compares it with snmpget's numeric output as it
    // stands.
    first.overrides = {{kEnterprise + ".1.1.0", "octet_str", "Front desk \"north\" \\ room 2"},
                       {kEnterprise + ".1.2.0", "integer", "42"},
                       {kEnterprise + ".1.3.7.1", "object_id", "." + kEnterprise + ".9.9"},
                       {kEnterprise + ".1.4.0", "octet_str", ""}};
    DeviceSetup second = Printer("2", 1);
    second.users = {{"ash", "SHA", "ash-auth-secret", "AES", "ash-priv-secret"},
                    {"birch", "MD5", "birch-auth-secret", "", ""}};
    DeviceSetup v3only = Printer("3", 1);
    // DeviceSetup starts with a community, so it has to be emptied to leave only SNMPv3 access.
    v3only.community.clear();
    v3only.users = {{"cedar", "SHA", "cedar-auth-secret", "AES", "cedar-priv-secret"}};
    DeviceSetup fourth = Printer("4", 0);
    layout.devices = {first, second, v3only, fourth};
    return layout;
}

// Asks each device that has a community at its IPv4, global IPv6 and link-local address. The
// distinct sysObjectIDs also show that the answer came from the right agent.
TEST(LabAgents, EveryDeviceAnswersItsSysObjectIdOverIpv4AndIpv6) {
    LAB_REQUIRED();
    const LabLayout layout = Office();
    Lab lab(layout);
    ASSERT_EQ(lab.devices().size(), layout.devices.size());
    for (size_t i = 0; i < layout.devices.size(); ++i) {
        const auto& device = lab.device(i);
        // A v3-only device would not answer the SNMPv1 request.
        if (layout.devices[i].community.empty()) continue;
        const std::string expected = "." + layout.devices[i].sysObjectId;
        // A link-local address means nothing without its link, so it gets the manager's interface
        // as scope, for example "%seg1" for a device on segment 1.
        for (const std::string& agent :
             {device.ipv4, "udp6:[" + device.ipv6 + "]",
              "udp6:[" + device.linkLocal + "%seg" + std::to_string(device.segment) + "]"}) {
            const ProcessResult result = GetV1(lab, agent, kSysObjectId);
            EXPECT_EQ(result.exitCode, 0) << agent << ": " << result.err;
            EXPECT_EQ(Trimmed(result.out), expected) << agent;
        }
    }
}

// Reads back each override of device 0 and compares it after removing what snmpget adds for
// display.
TEST(LabAgents, OverridesAnswerWithTheirExactValues) {
    LAB_REQUIRED();
    const LabLayout layout = Office();
    Lab lab(layout);
    for (const auto& item : layout.devices[0].overrides) {
        // Strings as hex, so that quotes and backslashes are compared as bytes.
        const bool text = item.type == "octet_str";
        // The last option sets the output form: -Ox prints strings as hex, while the other types
        // keep the numeric form that Get has already chosen.
        const ProcessResult result =
            Get(lab, {"-v2c", "-c", "meadow", text ? "-Ox" : "-On"}, lab.device(0).ipv4, item.oid);
        ASSERT_EQ(result.exitCode, 0) << item.oid << ": " << result.err;
        std::string answer = WithoutBlanks(result.out);
        // snmpget may put the hex bytes in quotes: "61 62 " with its quotes becomes "6162" without
        // blanks and then 6162, which equals Hex("ab"). The size check keeps a lone quote from
        // being taken for a pair.
        if (text && answer.size() >= 2 && answer.front() == '"' && answer.back() == '"')
            answer = answer.substr(1, answer.size() - 2);
        EXPECT_EQ(answer, text ? Hex(item.value) : item.value) << item.oid;
    }
}

struct V3Case {
    size_t device;
    // These begin with -l LEVEL -u USER in that order, as the test takes the user name for its
    // messages from options[3].
    std::vector<std::string> options;
    bool answers;
};

TEST(LabAgents, V3UsersAnswerOnlyWithTheirKeys) {
    LAB_REQUIRED();
    const LabLayout layout = Office();
    Lab lab(layout);
    // Each user is accepted on its own device at its own level. Refused are a wrong authentication
    // password, a user whom only another device knows (ash on device 2), and a user with keys who
    // asks without using them.
    const std::vector<V3Case> cases = {
        {1,
         {"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "ash-auth-secret", "-x", "AES", "-X",
          "ash-priv-secret"},
         true},
        {1, {"-l", "authNoPriv", "-u", "birch", "-a", "MD5", "-A", "birch-auth-secret"}, true},
        {2,
         {"-l", "authPriv", "-u", "cedar", "-a", "SHA", "-A", "cedar-auth-secret", "-x", "AES", "-X",
          "cedar-priv-secret"},
         true},
        {1,
         {"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "not-the-secret", "-x", "AES", "-X",
          "ash-priv-secret"},
         false},
        {2,
         {"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "ash-auth-secret", "-x", "AES", "-X",
          "ash-priv-secret"},
         false},
        {1, {"-l", "noAuthNoPriv", "-u", "ash"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = {"-v3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ProcessResult result = Get(lab, options, lab.device(c.device).ipv4, kSysObjectId);
        const std::string what = "device " + std::to_string(c.device) + " user " + c.options[3];
        if (c.answers) {
            EXPECT_EQ(result.exitCode, 0) << what << ": " << result.err;
            EXPECT_EQ(Trimmed(result.out), "." + layout.devices[c.device].sysObjectId) << what;
        } else {
            EXPECT_NE(result.exitCode, 0) << what << " answered: " << result.out;
        }
    }
}

// Both community versions must fail on device 2. The closing request to device 1, on the same
// segment, shows that the failures are not caused by a broken link or a wrong request.
TEST(LabAgents, V3OnlyDeviceRefusesCommunities) {
    LAB_REQUIRED();
    Lab lab(Office());
    for (const std::string version : {"-v1", "-v2c"}) {
        const ProcessResult result =
            Get(lab, {version, "-c", "meadow", "-r", "0"}, lab.device(2).ipv4, kSysObjectId);
        EXPECT_NE(result.exitCode, 0) << version << " answered: " << result.out;
    }
    // The same request reaches a device with the community.
    EXPECT_EQ(GetV1(lab, lab.device(1).ipv4, kSysObjectId).exitCode, 0);
}

// An agent limited to one community version answers that one and ignores
// the other, over IPv4 and IPv6.
TEST(LabAgents, CommunityVersionsLimitWhatAnAgentAnswers) {
    LAB_REQUIRED();
    LabLayout layout;
    // The position in this list is the device index used in the cases below: 0 answers both
    // versions, 1 only SNMPv1, 2 only SNMPv2c.
    for (const char* versions : {"", "v1", "v2c"}) {
        DeviceSetup device = Printer("7", 0);
        device.communityVersions = versions;
        layout.devices.push_back(device);
    }
    Lab lab(layout);
    const struct {
        size_t device;
        bool v1, v2c;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto& c : cases) {
        for (const auto& [version, answers] : {std::pair{"-v1", c.v1}, std::pair{"-v2c", c.v2c}}) {
            for (const std::string& agent :
                 {lab.device(c.device).ipv4, "udp6:[" + lab.device(c.device).ipv6 + "]"}) {
                SCOPED_TRACE(agent + " " + version);
                // A single try is enough here, since half of the requests that the limited devices
                // get are meant to run into the timeout.
                const ProcessResult result =
                    Get(lab, {version, "-c", "meadow", "-r", "0"}, agent, kSysObjectId);
                if (answers)
                    EXPECT_EQ(Trimmed(result.out), "." + kEnterprise + ".2.7") << result.err;
                else
                    EXPECT_NE(result.exitCode, 0) << "answered: " << result.out;
            }
        }
    }
    DeviceSetup unknown = Printer("7", 0);
    // Only the two community versions are accepted here. The configuration is built directly, so
    // the error shows without bringing up another lab.
    unknown.communityVersions = "v3";
    EXPECT_THROW(lab::AgentConfig(unknown), std::invalid_argument);
}

// SNMPv3 keys are localised to an engine id, so agents must not share one. A repeated id would
// collapse in the set and leave fewer than three.
TEST(LabAgents, EachAgentHasItsOwnEngineId) {
    LAB_REQUIRED();
    Lab lab(Office());
    std::set<std::string> engines;
    const std::string snmpEngineId = "1.3.6.1.6.3.10.2.1.1.0";
    // Device 2 is left out because the id is read with the community, which that device does not
    // have.
    for (size_t i : {0, 1, 3}) {
        const ProcessResult result = GetV1(lab, lab.device(i).ipv4, snmpEngineId);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        engines.insert(WithoutBlanks(result.out));
    }
    EXPECT_EQ(engines.size(), 3u);
}

// Without a default route the manager can reach only what its links and explicit routes cover, so
// test traffic cannot leave the lab by accident.
TEST(LabLayout, ManagerHasNoDefaultRouteButALinkPerSegment) {
    LAB_REQUIRED();
    Lab lab(Office());
    for (const std::string family : {"-4", "-6"}) {
        const ProcessResult routes = lab.RunInManager("ip", {family, "route", "show", "default"});
        EXPECT_EQ(routes.exitCode, 0) << routes.err;
        EXPECT_EQ(Trimmed(routes.out), "") << family;
    }
    for (int segment = 0; segment < 2; ++segment) {
        const ProcessResult addresses =
            lab.RunInManager("ip", {"-o", "address", "show", "dev", lab.managerInterface(segment)});
        EXPECT_NE(addresses.out.find(" " + lab.managerIpv4(segment) + "/"), std::string::npos)
            << addresses.out;
        EXPECT_NE(addresses.out.find(" " + lab.managerIpv6(segment) + "/64"), std::string::npos)
            << addresses.out;
        // The kernel marks an IPv6 address "tentative" while duplicate address detection runs, and
        // it cannot be used normally until then.
        EXPECT_EQ(addresses.out.find("tentative"), std::string::npos) << addresses.out;
    }
}

TEST(LabLayout, DevicesCarryTheirAddressesOnEth0AndNoneRepeats) {
    LAB_REQUIRED();
    const LabLayout layout = Office();
    Lab lab(layout);
    // Starting with the manager's addresses makes a device that repeats one of them fail, not only
    // two devices that share one.
    std::set<std::string> seen = {lab.managerIpv4(0), lab.managerIpv4(1), lab.managerIpv6(0),
                                  lab.managerIpv6(1)};
    for (size_t i = 0; i < layout.devices.size(); ++i) {
        const auto& device = lab.device(i);
        EXPECT_EQ(device.segment, layout.devices[i].segment);
        // `ip -n` looks into the device's namespace from outside, so the check does not depend on
        // the manager or on a working link.
        const ProcessResult shown = testing_support::RunProgram(
            "/usr/bin/ip", {"-n", device.name, "-o", "address", "show", "dev", "eth0"});
        for (const std::string& address : {device.ipv4, device.ipv6, device.linkLocal}) {
            EXPECT_NE(shown.out.find(" " + address + "/"), std::string::npos)
                << address << " not in " << shown.out;
            EXPECT_TRUE(seen.insert(address).second) << address << " repeats";
        }
        EXPECT_EQ(device.linkLocal.rfind("fe80::", 0), 0u) << device.linkLocal;
        EXPECT_EQ(shown.out.find("tentative"), std::string::npos) << shown.out;
        // Documentation ranges only.
        EXPECT_EQ(device.ipv4.rfind("198.51.100.", 0), 0u) << device.ipv4;
        EXPECT_EQ(device.ipv6.rfind("2001:db8:", 0), 0u) << device.ipv6;
    }
    // Segments do not share a subnet: the manager's link to a device's
    // segment is the one that routes to it.
    for (const auto& device : lab.devices()) {
        // `ip route get` only asks the kernel for its decision and sends nothing to the device.
        const ProcessResult route = lab.RunInManager("ip", {"route", "get", device.ipv4});
        EXPECT_NE(route.out.find("dev " + lab.managerInterface(device.segment)), std::string::npos)
            << route.out;
    }
}

// Names of the manager's interfaces with an IPv4 address, in interface
// order, each with its address ("seg1 203.0.113.1/24").
std::vector<std::string> ManagerIpv4Links(const Lab& lab) {
    const ProcessResult shown = lab.RunInManager("ip", {"-o", "-4", "address", "show"});
    std::vector<std::string> links;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, name, family, address;
        words >> index >> name >> family >> address;
        if (name != "lo") links.push_back(name + " " + address);
    }
    return links;
}

TEST(LabLayout, ASecondSubnetSegmentAndTheLinkOrderShapeTheManagersLinks) {
    LAB_REQUIRED();
    // The expected links are compared as an ordered list. {1, 0} puts seg1 first, while each link
    // keeps the subnet of its segment.
    const struct {
        std::vector<int> order;
        std::vector<std::string> links;
    } cases[] = {
        {{}, {"seg0 198.51.100.1/24", "seg1 203.0.113.1/24"}},
        {{1, 0}, {"seg1 203.0.113.1/24", "seg0 198.51.100.1/24"}},
    };
    for (const auto& c : cases) {
        LabLayout layout;
        layout.segments = 2;
        layout.secondSubnetSegment = 1;
        layout.managerLinkOrder = c.order;
        layout.devices = {Printer("1", 0), Printer("2", 1)};
        // Each round's lab is destroyed before the next one is built.
        Lab lab(layout);
        EXPECT_EQ(ManagerIpv4Links(lab), c.links);
        EXPECT_EQ(lab.managerIpv6(1), "2001:db8:8::1");
        // The manager holds .1 and ::1 on this subnet, so its first device gets .2 and ::2.
        EXPECT_EQ(lab.device(1).ipv4, "203.0.113.2");
        EXPECT_EQ(lab.device(1).ipv6, "2001:db8:8::2");
        for (size_t i = 0; i < 2; ++i) {
            const ProcessResult result = GetV1(lab, lab.device(i).ipv4, kSysObjectId);
            EXPECT_EQ(result.exitCode, 0) << lab.device(i).ipv4 << ": " << result.err;
            const ProcessResult route = lab.RunInManager("ip", {"route", "get", lab.device(i).ipv4});
            // Device i was put on segment i, so its index also names the link that must lead to
            // it.
            EXPECT_NE(route.out.find("dev " + lab.managerInterface(static_cast<int>(i))), std::string::npos)
                << route.out;
        }
    }
}

// The sources of the answers to one datagram sent to `group` (a broadcast
// or multicast address) out of the manager's `link`, collected for a second.
std::set<std::string> AnswerersTo(const std::string& group, const std::string& link, int port) {
    // A colon appears in IPv6 addresses only and so decides the family of the socket and of
    // everything after it.
    const bool ipv6 = group.find(':') != std::string::npos;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::set<std::string> answerers;
    if (fd < 0) return answerers;
    // Without SO_BROADCAST the kernel refuses to send to 255.255.255.255. Binding to the link
    // picks the way out, as the manager has no default route that could do so.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link.c_str(), static_cast<socklen_t>(link.size()));
    // Large enough and suitably aligned for both families; `length` tells the kernel how much of
    // it is used.
    sockaddr_storage to{};
    socklen_t length = 0;
    if (ipv6) {
        auto& to6 = reinterpret_cast<sockaddr_in6&>(to);
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, group.c_str(), &to6.sin6_addr);
        // ff02::1 exists on every link, so the scope names the one it is sent on.
        to6.sin6_scope_id = ::if_nametoindex(link.c_str());
        length = sizeof to6;
    } else {
        auto& to4 = reinterpret_cast<sockaddr_in&>(to);
        to4.sin_family = AF_INET;
        to4.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, group.c_str(), &to4.sin_addr);
        length = sizeof to4;
    }
    const std::string message = "anyone there";
    if (::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), length) < 0) {
        ::close(fd);
        // The error is returned as if it were an answerer, so the caller's comparison fails and
        // shows the reason.
        return {"send failed: " + std::string(std::strerror(errno))};
    }
    const auto until = std::chrono::steady_clock::now() + 1s;
    // The number of answerers is unknown, so the loop listens for the full second instead of
    // stopping at the first answer. Waiting in steps of 100 ms keeps it close to that limit.
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        char buffer[512];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) < 0)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = ipv6
                                  ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(from).sin6_addr)
                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(from).sin_addr);
        // The set keeps one entry per source address, however many datagrams that source sends.
        answerers.insert(::inet_ntop(from.ss_family, address, text, sizeof text) ? text : "?");
    }
    ::close(fd);
    return answerers;
}

TEST(LabRouter, ADeviceBehindTheRouterAnswersUnicastAndNoBroadcastReachesIt) {
    LAB_REQUIRED();
    LabLayout layout;
    layout.routerSegment = 0;
    DeviceSetup routed = Printer("2", 0);
    // From here on the segment given to Printer is not used: the device goes to the routed
    // segment.
    routed.behindRouter = true;
    layout.devices = {Printer("1", 0), routed};
    Lab lab(layout);
    const lab::Router& router = lab.router();
    const lab::Device& behind = lab.device(1);
    EXPECT_TRUE(behind.behindRouter);
    EXPECT_EQ(router.routedSubnet4, "192.0.2.0/24");
    EXPECT_EQ(router.routedSubnet6, "2001:db8:9::/64");
    // The router has .1 and ::1 on the routed segment, so the first device there gets .2 and ::2.
    EXPECT_EQ(behind.ipv4, "192.0.2.2");
    EXPECT_EQ(behind.ipv6, "2001:db8:9::2");
    EXPECT_EQ(router.ipv4.rfind("198.51.100.", 0), 0u) << router.ipv4;

    for (const std::string& agent : {behind.ipv4, "udp6:[" + behind.ipv6 + "]"}) {
        const ProcessResult result = GetV1(lab, agent, kSysObjectId);
        EXPECT_EQ(result.exitCode, 0) << agent << ": " << result.err;
        EXPECT_EQ(Trimmed(result.out), "." + layout.devices[1].sysObjectId) << agent;
    }
    for (const std::string& address : {behind.ipv4, behind.ipv6}) {
        const ProcessResult route = lab.RunInManager("ip", {"route", "get", address});
        // Unicast must go through the router's leg on the manager's segment, with the gateway
        // taken from the same family as the destination.
        EXPECT_NE(route.out.find("via " + (address == behind.ipv4 ? router.ipv4 : router.ipv6)),
                  std::string::npos)
            << route.out;
    }

    // Both devices run the same echo program on the same port, so that reachability alone decides
    // who answers the broadcast.
    const int onLink = lab.StartInDevice(0, LAB_UDP_ECHO, {"7007"});
    const int routedEcho = lab.StartInDevice(1, LAB_UDP_ECHO, {"7007"});
    // UdpExchange and AnswerersTo open their sockets in this thread and would otherwise send from
    // the host's namespace.
    lab::ScopedManagerNamespace inside(lab);
    // The routed device's echo runs: unicast crosses the router.
    ASSERT_EQ(UdpExchange(behind.ipv4, 7007, "through"), "through");
    // Both devices would answer; only the one on the link hears it.
    const std::string link = lab.managerInterface(0);
    EXPECT_EQ(AnswerersTo("255.255.255.255", link, 7007), std::set<std::string>{lab.device(0).ipv4});
    // An answer to a link-scope multicast comes from a link-local address, so device 0 is expected
    // by that one. The routed device is ruled out under both its addresses, as either would show
    // that the multicast had crossed the router.
    const std::set<std::string> allNodes = AnswerersTo("ff02::1", link, 7007);
    EXPECT_EQ(allNodes.count(behind.ipv6) + allNodes.count(behind.linkLocal), 0u);
    EXPECT_EQ(allNodes.count(lab.device(0).linkLocal), 1u);
    lab.Stop(onLink);
    lab.Stop(routedEcho);
}

TEST(LabControl, SilenceStopsTheAgentAndResumeBringsItBack) {
    LAB_REQUIRED();
    Lab lab(Office());
    const std::string agent = lab.device(0).ipv4;
    ASSERT_EQ(GetV1(lab, agent, kSysObjectId).exitCode, 0);
    // Started before Silence, so its survival shows that Silence ends the agent and not everything
    // in the namespace.
    const int echo = lab.StartInDevice(0, LAB_UDP_ECHO, {"7007"});
    lab.Silence(0);
    EXPECT_NE(GetV1(lab, agent, kSysObjectId).exitCode, 0);
    {
        // The address stays: only SNMP is quiet.
        lab::ScopedManagerNamespace inside(lab);
        EXPECT_EQ(UdpExchange(agent, 7007, "still there"), "still there");
    }
    lab.Stop(echo);
    // Device 3 shares segment 0 with the silenced one and must go on answering.
    EXPECT_EQ(GetV1(lab, lab.device(3).ipv4, kSysObjectId).exitCode, 0) << "a neighbour stopped too";
    lab.Resume(0);
    // Asked right after Resume without a wait; the only slack is snmpget's own retry.
    const ProcessResult back = GetV1(lab, agent, kSysObjectId);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(Trimmed(back.out), "." + Office().devices[0].sysObjectId);
}

TEST(LabControl, RemoveDeletesTheDeviceNamespace) {
    LAB_REQUIRED();
    Lab lab(Office());
    const std::string name = lab.device(3).name;
    // The pids have to be noted first: once the namespace is gone, `ip netns pids` can no longer
    // list them.
    const std::vector<int> agents = PidsIn(name);
    // With an empty list the loop below would pass without checking a single process.
    ASSERT_FALSE(agents.empty());
    lab.Remove(3);
    EXPECT_FALSE(NamespaceExists(name));
    for (int pid : agents) EXPECT_FALSE(ProcessExists(pid)) << pid;
    // The Device record outlives the removal, so its old address can still be asked, and indices
    // of other devices do not shift.
    EXPECT_NE(GetV1(lab, lab.device(3).ipv4, kSysObjectId).exitCode, 0);
    EXPECT_EQ(GetV1(lab, lab.device(0).ipv4, kSysObjectId).exitCode, 0);
    // A removed device can no longer be controlled; the call throws instead of doing nothing.
    EXPECT_THROW(lab.Silence(3), std::runtime_error);
}

TEST(LabControl, StartInDeviceRunsThereUntilStopped) {
    LAB_REQUIRED();
    Lab lab(Office());
    // Sleeps far longer than the test runs, so the process ends because of Stop and not by itself.
    const int pid = lab.StartInDevice(1, "sleep", {"600"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(NetworkNamespaceOf("/proc/" + std::to_string(pid) + "/ns/net"),
              NetworkNamespaceOf("/run/netns/" + lab.device(1).name));
    lab.Stop(pid);
    EXPECT_FALSE(ProcessExists(pid));
    // A pid that has been stopped is no longer known to the lab, so a second Stop is an error.
    EXPECT_THROW(lab.Stop(pid), std::runtime_error);
}

TEST(LabControl, ScopedManagerNamespaceCarriesThisThreadAndItsNewThreads) {
    LAB_REQUIRED();
    Lab lab(Office());
    const int echo = lab.StartInDevice(1, LAB_UDP_ECHO, {"7007"});
    // A namespace change applies to one thread, so thread-self is read here: /proc/self would show
    // the main thread's namespace.
    const std::string own = NetworkNamespaceOf("/proc/thread-self/ns/net");
    const std::string manager = NetworkNamespaceOf("/run/netns/" + lab.managerNamespace());
    // If both were the same namespace, the checks below would hold without any move.
    ASSERT_NE(own, manager);
    {
        lab::ScopedManagerNamespace inside(lab);
        EXPECT_EQ(NetworkNamespaceOf("/proc/thread-self/ns/net"), manager);
        EXPECT_EQ(UdpExchange(lab.device(1).ipv4, 7007, "hello lab"), "hello lab");
        std::string fromThread;
        // A new thread starts in the namespace of the thread that creates it. Joining at once
        // makes `fromThread` ready to read.
        std::thread([&] { fromThread = NetworkNamespaceOf("/proc/thread-self/ns/net"); }).join();
        EXPECT_EQ(fromThread, manager);
    }
    // The end of the block must bring the thread back to where it was, or later tests in this
    // process would run in a namespace that is about to vanish.
    EXPECT_EQ(NetworkNamespaceOf("/proc/thread-self/ns/net"), own);
    lab.Stop(echo);
}

TEST(LabLifetime, DestroyingTheLabRemovesItsNamespacesAndProcesses) {
    LAB_REQUIRED();
    // These outlive the inner block, since they are compared after the lab has been destroyed.
    std::vector<std::string> names;
    std::vector<int> pids;
    std::string folder;
    {
        // With a router: its namespace goes too.
        LabLayout layout = Office();
        layout.routerSegment = 0;
        layout.devices.push_back(Printer("5", 0));
        layout.devices.back().behindRouter = true;
        Lab lab(layout);
        lab.StartInDevice(0, "sleep", {"600"});
        // Cleaning up must also cope with a device whose agent is already stopped. Of the five
        // agents, four from Office and the routed one, four are left.
        lab.Silence(3);
        names = LabNamespaces(lab);
        names.push_back(lab.router().name);
        for (const auto& name : names) {
            ASSERT_TRUE(NamespaceExists(name)) << name;
            for (int pid : PidsIn(name)) pids.push_back(pid);
        }
        folder = lab.folder();
        ASSERT_GE(pids.size(), 5u);  // four agents and the sleeper
    }
    for (const auto& name : names) EXPECT_FALSE(NamespaceExists(name)) << name;
    for (int pid : pids) EXPECT_FALSE(ProcessExists(pid)) << pid;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The owner of a lab dies without a chance to clean up.
TEST(LabLifetime, LabOfAKilledOwnerIsRemoved) {
    LAB_REQUIRED();
    // The child sends its namespace names through this pipe; the parent has no Lab object of its
    // own to ask.
    int report[2];
    int status = 0;
    ASSERT_EQ(::pipe(report), 0);
    // The lab must belong to another process, as the test has to kill its owner and still be there
    // to look.
    const pid_t victim = ::fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        ::close(report[0]);
        try {
            Lab lab(Office());
            std::string names;
            for (const auto& name : LabNamespaces(lab)) names += name + "\n";
            // An empty line marks the end of the list, so the parent can tell a complete list from
            // a partial read.
            names += "\n";
            if (::write(report[1], names.data(), names.size()) < 0) _exit(1);
            // Keeps the lab up until the kill, which leaves no time for its destructor.
            for (;;) ::pause();
        } catch (...) {
            // _exit ends the child without running the exit handlers it has inherited from the
            // test process.
            _exit(1);
        }
    }
    ::close(report[1]);
    // The parent has closed its write end, so read can report end of file once nobody else holds
    // that end. A failed bring-up then ends the loop instead of blocking it.
    std::string text;
    char buffer[1024];
    for (ssize_t n;
         text.find("\n\n") == std::string::npos && (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) names.push_back(line);
    ASSERT_FALSE(names.empty()) << "the owner did not bring its lab up";
    // The names must exist before the kill, or their absence afterwards would prove nothing.
    for (const auto& name : names) EXPECT_TRUE(NamespaceExists(name)) << name;

    ::kill(victim, SIGKILL);
    ::waitpid(victim, &status, 0);
    // The removal is done by another process at its own pace, so the test polls every 50 ms for up
    // to 20 seconds instead of checking once.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto left = [&] {
        size_t count = 0;
        for (const auto& name : names) count += NamespaceExists(name);
        return count;
    };
    while (left() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(left(), 0u);
}

TEST(LabLifetime, TwoLabsAtOnceHaveTheirOwnNames) {
    LAB_REQUIRED();
    Lab first(Office());
    Lab second(Office());
    // insert reports false for a name already present, so a name shared by the two labs fails at
    // once. Both labs have the same owner process, so its pid alone cannot tell them apart.
    std::set<std::string> all;
    for (const Lab* lab : {&first, &second})
        for (const auto& name : LabNamespaces(*lab)) EXPECT_TRUE(all.insert(name).second) << name;
    EXPECT_NE(first.folder(), second.folder());
    // Both work side by side, each in its own namespaces.
    for (const Lab* lab : {&first, &second}) {
        // Both labs take their addresses from the same ranges; the separate namespaces keep the
        // traffic apart.
        const ProcessResult result = GetV1(*lab, lab->device(3).ipv4, kSysObjectId);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
}

struct BadLayoutCase {
    const char* what;
    LabLayout layout;
    const char* reason;  // expected in the error message
};

TEST(LabLifetime, BringUpFailureThrowsWithTheReasonAndLeavesNothing) {
    LAB_REQUIRED();
    // Applies one change to a fresh copy of Office, so each case differs from a working layout in
    // that point only.
    auto with = [](auto change) {
        LabLayout layout = Office();
        change(layout);
        return layout;
    };
    const std::vector<BadLayoutCase> cases = {
        {"a directive snmpd does not know",
         with([](LabLayout& s) { s.devices[1].extraConfig = "frobnicate 1.3.6.1.4.1.32473.1\n"; }),
         "frobnicate"},
        {"a password snmpd refuses", with([](LabLayout& s) { s.devices[1].users[0].authPassword = "short"; }),
         "pass phrase"},
        {"a community with a blank", with([](LabLayout& s) { s.devices[0].community = "meadow lark"; }),
         "meadow lark"},
        {"an unknown override type", with([](LabLayout& s) { s.devices[0].overrides[0].type = "string"; }),
         "override type"},
        {"a value with a line break",
         with([](LabLayout& s) { s.devices[0].overrides[0].value = "a\nrwcommunity x"; }), "line break"},
        {"a device on a segment that does not exist", with([](LabLayout& s) { s.devices[0].segment = 2; }),
         "segment 2"},
        {"a routed device without a router", with([](LabLayout& s) { s.devices[0].behindRouter = true; }),
         "no router"},
        {"a link order that names a segment twice", with([](LabLayout& s) {
             // The list has the right length for two segments, yet it names one twice and leaves
             // out segment 0.
             s.managerLinkOrder = {1, 1};
         }),
         "link-order"},
        {"a router on a segment that does not exist", with([](LabLayout& s) { s.routerSegment = 2; }),
         "router on segment 2"},
        {"a foreign address without its prefix",
         with([](LabLayout& s) { s.devices[0].foreignIpv4 = "192.0.2.77"; }), "ipv4 ADDRESS/PREFIX"},
        {"more devices than a segment holds", with([](LabLayout& s) {
             s.segments = 16;
             s.devices.assign(14, Printer("1", 0));
         }),
         "room for 13"},
    };
    // Lab names contain the pid of their owner, so only labs of this test process are looked for
    // and a run beside it does not disturb the check.
    const std::string prefix = "dlab-" + std::to_string(::getpid()) + "-";
    for (const auto& c : cases) {
        try {
            // When a constructor throws, the destructor does not run, so the constructor itself
            // must have removed whatever it had made.
            Lab lab(c.layout);
            ADD_FAILURE() << c.what << ": the lab came up";
        } catch (const std::runtime_error& error) {
            // The message must name the actual cause, not just say that the lab failed.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_EQ(NamespacesStartingWith(prefix), std::set<std::string>()) << c.what;
    }
}

// A supervisor that was killed itself leaves its lab behind; the next lab
// that starts removes it.
TEST(LabLifetime, NextLabSweepsTheLeftoversOfAKilledSupervisor) {
    LAB_REQUIRED();
    // A name whose owner no longer exists.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // The child ends at once and is collected, which leaves a pid that belonged to a real process
    // and is now free.
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string name = "dlab-" + std::to_string(gone) + "-0";

    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("agent.conf"), lab::AgentConfig(Printer("7", 0)));
    // Two device lines that share one configuration file; they become the namespaces "-d0" and
    // "-d1" expected below.
    testing_support::WriteFile(dir.File("layout"), "device 0 agent.conf\ndevice 0 agent.conf\n");
    int input[2], output[2];
    // Close-on-exec keeps the parent's pipe ends out of the script. The copies made as its
    // standard input and output by dup2 do not carry the flag and stay open.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    std::vector<std::string> args = {"/bin/bash", DISCOVERY_LAB_SCRIPT, "serve", "--name",
                                     name,        dir.File("layout")};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must therefore stay unchanged until
    // posix_spawn has returned.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t supervisor = 0;
    ASSERT_EQ(::posix_spawn(&supervisor, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    std::string said;
    char buffer[512];
    // Reads until the first line is complete, or until the output ends because the script has
    // failed.
    for (ssize_t n;
         said.find('\n') == std::string::npos && (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    // The script reports "ready" once its lab is up, so the namespaces can be checked without
    // waiting.
    ASSERT_EQ(said.rfind("ready ", 0), 0u) << said;

    const std::vector<std::string> leftovers = {name + "-br", name + "-mgr", name + "-d0", name + "-d1"};
    std::vector<int> agents;
    for (const auto& ns : leftovers) {
        ASSERT_TRUE(NamespaceExists(ns)) << ns;
        for (int pid : PidsIn(ns)) agents.push_back(pid);
    }
    // One agent for each of the two devices; the bridge and manager namespaces hold no process.
    ASSERT_EQ(agents.size(), 2u);
    ::kill(supervisor, SIGKILL);
    ::waitpid(supervisor, nullptr, 0);
    ::close(input[1]);
    ::close(output[0]);
    // The supervisor was killed before its input pipe was closed, so it could not react to the
    // closing. That everything is still here shows that the removal below is the work of the next
    // lab.
    for (const auto& ns : leftovers) ASSERT_TRUE(NamespaceExists(ns)) << ns << " vanished without a sweep";

    // Bringing up any lab includes the sweep, so the leftovers must be gone by the time the
    // constructor returns.
    Lab next(Office());
    for (const auto& ns : leftovers) EXPECT_FALSE(NamespaceExists(ns)) << ns;
    for (int pid : agents) EXPECT_FALSE(ProcessExists(pid)) << pid;
    // The dead lab's folder has to go as well, not only its namespaces and agents.
    EXPECT_FALSE(std::filesystem::exists("/run/discovery-lab/" + name));
}

}  // namespace
