// Broadcast collection: the collection's thread contract, and broadcasts
// against real agents in the lab (every datagram is sent from the lab's
// manager namespace).
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.h"
#include "snmp/address.h"
#include "snmp/ber.h"
#include "snmp/broadcast_window.h"
#include "snmp/snmp_collection.h"
#include "snmp/snmp_session.h"
#include "support/temp_dir.h"

namespace {

using snmp::AddressCollection;
using snmp::GenAddress;
using snmp::IpAddress;
using snmp::IpxSockAddress;
using snmp::OctetStr;
using snmp::Snmp;
using snmp::UdpAddress;

using Clock = std::chrono::steady_clock;

// --- The collection while it fills --------------------------------------------

TEST(SnmpCollection, ReadersSeeAGrowingPrefixWhileAnotherThreadAppends) {
    constexpr int kEntries = 20000;
    AddressCollection collection;
    std::atomic<size_t> lastNotified{0};
    std::atomic<bool> sizesInOrder{true};
    collection.set_append_listener([&](const GenAddress&, size_t newSize) {
        if (newSize != lastNotified.load() + 1) sizesInOrder = false;
        lastNotified = newSize;
    });
    auto entry = [](int i) {
        return GenAddress(
            UdpAddress(IpAddress::FromV4({198, 51, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}),
                       static_cast<uint16_t>(i)));
    };
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i) collection.append(entry(i));
    });
    // Read every entry as soon as it is there, as the identification side
    // does; each must be complete and in its place.
    size_t read = 0;
    bool allIntact = true;
    while (read < static_cast<size_t>(kEntries)) {
        const size_t available = collection.size();
        for (; read < available; ++read)
            allIntact = allIntact && collection[read] == entry(static_cast<int>(read));
    }
    writer.join();
    EXPECT_TRUE(allIntact);
    EXPECT_TRUE(sizesInOrder);
    EXPECT_EQ(lastNotified.load(), static_cast<size_t>(kEntries));
    EXPECT_EQ(collection.snapshot().size(), static_cast<size_t>(kEntries));
    collection.clear();
    EXPECT_EQ(collection.size(), 0u);
}

// --- Sessions without a network -------------------------------------------------

TEST(SnmpSession, IpxIsAnErrorAndBroadcastsReturnAtOnceWithNothing) {
    const int probe = ::socket(AF_IPX, SOCK_DGRAM, 0);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this kernel has IPX; its broadcast would leave the test's namespace";
    }
    ASSERT_EQ(Snmp::socket_startup(), snmp::kSnmpSuccess);
    int status = snmp::kSnmpSuccess;
    Snmp session(status, IpxSockAddress(static_cast<const char*>(nullptr)));
    EXPECT_EQ(status, snmp::kSnmpErrorTransportUnavailable);
    AddressCollection collection;
    const OctetStr community("meadow");
    const GenAddress target(IpxSockAddress("00000000:ffffffffffff/36879"));
    ASSERT_TRUE(target.valid());
    const auto started = Clock::now();
    for (snmp::snmp_version version : {snmp::version1, snmp::version3})
        EXPECT_NE(session.broadcast_discovery(collection, 15, target, version, &community),
                  snmp::kSnmpSuccess);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));  // the 15 s time-out was not waited for
    EXPECT_EQ(collection.size(), 0u);
    Snmp::socket_cleanup();
}

TEST(SnmpSession, TargetsOfAnotherTransportOrVersionAreRefusedWithoutSending) {
    int status = -100;
    Snmp ipv4(status, 0, false);
    ASSERT_EQ(status, snmp::kSnmpSuccess);
    Snmp ipv6(status, 0, true);
    ASSERT_EQ(status, snmp::kSnmpSuccess);
    AddressCollection collection;
    const OctetStr community("meadow");
    // None of these reaches the network: each is refused before sending.
    EXPECT_EQ(ipv4.broadcast_discovery(collection, 1, GenAddress("FF02::1/161"), snmp::version1, &community),
              snmp::kSnmpErrorInvalidTarget);
    EXPECT_EQ(ipv6.broadcast_discovery(collection, 1, GenAddress("255.255.255.255:161"), snmp::version1,
                                       &community),
              snmp::kSnmpErrorInvalidTarget);
    EXPECT_EQ(
        ipv4.broadcast_discovery(collection, 1, GenAddress("not an address"), snmp::version1, &community),
        snmp::kSnmpErrorInvalidTarget);
    EXPECT_EQ(ipv4.broadcast_discovery(collection, 1, GenAddress("00000000:ffffffffffff/36879"),
                                       snmp::version1, &community),
              snmp::kSnmpErrorInvalidTarget);
    EXPECT_EQ(
        ipv4.broadcast_discovery(collection, 1, GenAddress("255.255.255.255:161"), snmp::version1, nullptr),
        snmp::kSnmpErrorNoCommunity);
    EXPECT_EQ(ipv4.broadcast_discovery(collection, 1, GenAddress("255.255.255.255:161"),
                                       static_cast<snmp::snmp_version>(2), &community),
              snmp::kSnmpErrorInvalidVersion);
    EXPECT_EQ(collection.size(), 0u);
}

// --- Broadcasts in the lab ------------------------------------------------------

constexpr int kTimeoutSeconds = 3;
constexpr const char* kIpv4Target = "255.255.255.255:161";
constexpr const char* kIpv6Target = "FF02::1/161";

enum class Family { V4, V6 };

// The lab of these tests: two segments; on the first an agent with the
// community, a v3-only agent and an agent with another community; on the
// second two agents with the community.
lab::LabLayout TwoSegments() {
    lab::LabLayout layout;
    layout.segments = 2;
    auto device = [](int segment, const std::string& community, const std::string& model) {
        lab::DeviceSetup d;
        d.segment = segment;
        d.community = community;
        d.sysObjectId = "1.3.6.1.4.1.32473.1." + model;
        return d;
    };
    layout.devices = {device(0, "meadow", "1"), device(0, "", "2"), device(0, "orchard", "3"),
                      device(1, "meadow", "4"), device(1, "meadow", "5")};
    return layout;
}

std::string Expected(const lab::Lab& lab, size_t index, Family family) {
    const lab::Device& device = lab.device(index);
    if (family == Family::V4) return UdpAddress((device.ipv4 + "/161").c_str()).get_printable();
    const std::string scoped = device.linkLocal + "%" + lab.managerInterface(device.segment);
    return UdpAddress(IpAddress(scoped.c_str()), 161).get_printable();
}

std::multiset<std::string> ExpectedSet(const lab::Lab& lab, const std::vector<size_t>& indices,
                                       Family family) {
    std::multiset<std::string> texts;
    for (size_t index : indices) texts.insert(Expected(lab, index, family));
    return texts;
}

std::multiset<std::string> Printables(const AddressCollection& collection) {
    std::multiset<std::string> texts;
    for (const GenAddress& address : collection.snapshot()) texts.insert(address.get_printable());
    return texts;
}

// One broadcast as a discovery run makes it: IPv4 from port 0, IPv6 from
// port 161.
int Broadcast(Family family, snmp::snmp_version version, AddressCollection& collection,
              const std::atomic<bool>* stop = nullptr, int timeoutSeconds = kTimeoutSeconds) {
    Snmp::socket_startup();
    int status = -100;
    Snmp session(status, family == Family::V6 ? 161 : 0, family == Family::V6);
    EXPECT_EQ(status, snmp::kSnmpSuccess);
    const OctetStr community("meadow");
    const GenAddress target(family == Family::V4 ? kIpv4Target : kIpv6Target);
    EXPECT_TRUE(target.valid());
    const int result = session.broadcast_discovery(collection, timeoutSeconds, target, version,
                                                   version == snmp::version3 ? nullptr : &community, stop);
    Snmp::socket_cleanup();
    return result;
}

TEST(BroadcastLab, EachTransportAndVersionCollectsExactlyItsAgentsOnce) {
    LAB_REQUIRED();
    lab::Lab lab(TwoSegments());
    lab::ScopedManagerNamespace inLab(lab);
    struct Case {
        const char* name;
        Family family;
        snmp::snmp_version version;
        std::vector<size_t> responders;
    } cases[] = {
        // v1 with "meadow": the v3-only agent and the other community stay
        // silent; the second segment is reached too.
        {"IPv4 SNMPv1", Family::V4, snmp::version1, {0, 3, 4}},
        // The engine-discovery probe is answered by every agent.
        {"IPv4 SNMPv3", Family::V4, snmp::version3, {0, 1, 2, 3, 4}},
        {"IPv6 SNMPv1", Family::V6, snmp::version1, {0, 3, 4}},
        {"IPv6 SNMPv3", Family::V6, snmp::version3, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressCollection collection;
        EXPECT_EQ(Broadcast(c.family, c.version, collection), snmp::kSnmpSuccess);
        EXPECT_EQ(Printables(collection), ExpectedSet(lab, c.responders, c.family));
        for (const GenAddress& address : collection.snapshot()) {
            EXPECT_EQ(address.get_type(), snmp::AddressType::Udp);
            if (c.family == Family::V6) {
                // Link-local and scoped by the manager's link, e.g. "%seg1".
                ASSERT_NE(address.udp(), nullptr);
                EXPECT_TRUE(address.udp()->ip().is_link_local());
                EXPECT_EQ(address.get_printable().front(), '[');
                EXPECT_NE(address.get_printable().find("%seg"), std::string::npos);
            }
        }
    }
}

TEST(BroadcastLab, SilencedAgentIsNotCollectedAndIsAgainOnceResumed) {
    LAB_REQUIRED();
    lab::Lab lab(TwoSegments());
    lab::ScopedManagerNamespace inLab(lab);
    lab.Silence(3);
    AddressCollection silenced;
    Broadcast(Family::V4, snmp::version1, silenced);
    EXPECT_EQ(Printables(silenced), ExpectedSet(lab, {0, 4}, Family::V4));
    lab.Resume(3);
    AddressCollection resumed;
    Broadcast(Family::V4, snmp::version1, resumed);
    EXPECT_EQ(Printables(resumed), ExpectedSet(lab, {0, 3, 4}, Family::V4));
}

TEST(BroadcastLab, StopFlagEndsABroadcastEarlyKeepingWhatArrived) {
    LAB_REQUIRED();
    lab::Lab lab(TwoSegments());
    lab::ScopedManagerNamespace inLab(lab);
    for (Family family : {Family::V4, Family::V6}) {
        std::atomic<bool> stop{false};
        AddressCollection collection;
        // Stop as soon as the first responder is in.
        collection.set_append_listener([&stop](const GenAddress&, size_t) { stop = true; });
        const auto started = Clock::now();
        EXPECT_EQ(Broadcast(family, snmp::version3, collection, &stop, 30), snmp::kSnmpSuccess);
        const auto took = Clock::now() - started;
        // Far below the 30 s time-out: the flag was seen within its interval.
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_GE(collection.size(), 1u);
        EXPECT_LE(collection.size(), 5u);
    }
    // A flag that is already set sends and returns at once with nothing
    // waited for.
    std::atomic<bool> stopped{true};
    AddressCollection none;
    const auto started = Clock::now();
    Broadcast(Family::V4, snmp::version1, none, &stopped, 30);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST(BroadcastLab, TakenLocalPortFallsBackToAnEphemeralOne) {
    LAB_REQUIRED();
    lab::Lab lab(TwoSegments());
    lab::ScopedManagerNamespace inLab(lab);
    // Hold port 161 in the manager namespace, as an agent on the manager
    // would.
    const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    const int on = 1;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(161);
    local.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

    int status = -100;
    Snmp session(status, 161, true);
    EXPECT_EQ(status, snmp::kSnmpSuccess);
    EXPECT_NE(session.local_port(), 161);
    EXPECT_NE(session.local_port(), 0);
    AddressCollection collection;
    const OctetStr community("meadow");
    session.broadcast_discovery(collection, kTimeoutSeconds, GenAddress(kIpv6Target), snmp::version1,
                                &community);
    EXPECT_EQ(Printables(collection), ExpectedSet(lab, {0, 3, 4}, Family::V6));
    ::close(holder);

    // And a free port is used as given.
    Snmp onFreePort(status, 161, true);
    EXPECT_EQ(status, snmp::kSnmpSuccess);
    EXPECT_EQ(onFreePort.local_port(), 161);
}

// --- Several broadcasts in one window ---------------------------------------------

// Agents answering SNMPv1 and SNMPv3 (0), SNMPv3 only (1), and a farm of two
// devices answering SNMPv1 only.
lab::LabLayout OneOfEachKind() {
    lab::LabLayout layout;
    lab::DeviceSetup both;
    both.sysObjectId = "1.3.6.1.4.1.32473.1.1";
    lab::DeviceSetup v3Only = both;
    v3Only.community.clear();
    layout.devices = {both, v3Only};
    lab::FarmSetup v1Only;
    v1Only.devices = 2;
    layout.farms = {v1Only};
    return layout;
}

std::multiset<std::string> FarmResponders(const lab::Lab& lab, Family family) {
    std::multiset<std::string> texts;
    const lab::Farm& farm = lab.farm(0);
    for (size_t i = 0; i < farm.devices; ++i)
        texts.insert(family == Family::V4
                         ? UdpAddress((farm.DeviceIpv4(i) + "/161").c_str()).get_printable()
                         : UdpAddress(IpAddress(farm.DeviceIpv6(i).c_str()), 161).get_printable());
    return texts;
}

// One window job of a test: its own session (IPv6 asks for port 161, as a
// run does) and its own list.
struct WindowJob {
    WindowJob(Family jobFamily, snmp::snmp_version jobVersion) : family(jobFamily), version(jobVersion) {
        int status = -100;
        session = std::make_unique<Snmp>(status, family == Family::V6 ? 161 : 0, family == Family::V6);
        EXPECT_EQ(status, snmp::kSnmpSuccess);
    }
    void AddTo(snmp::BroadcastWindow& window, const OctetStr& community, const char* target = nullptr) {
        window.add(*session,
                   GenAddress(target                 ? target
                              : family == Family::V4 ? kIpv4Target
                                                     : kIpv6Target),
                   version, version == snmp::version3 ? nullptr : &community,
                   [this](std::span<const GenAddress> batch) {
                       for (const GenAddress& responder : batch) collected.append(responder);
                   });
    }

    Family family;
    snmp::snmp_version version;
    std::unique_ptr<Snmp> session;
    AddressCollection collected;
};

TEST(BroadcastWindowLab, EveryBroadcastOfOneWindowCollectsItsOwnResponders) {
    LAB_REQUIRED();
    lab::Lab lab(OneOfEachKind());
    lab::ScopedManagerNamespace inLab(lab);
    Snmp::socket_startup();
    const OctetStr community("meadow");
    std::vector<std::unique_ptr<WindowJob>> jobs;
    for (Family family : {Family::V4, Family::V6})
        for (snmp::snmp_version version : {snmp::version1, snmp::version3})
            jobs.push_back(std::make_unique<WindowJob>(family, version));
    // A job that cannot send takes no part and keeps nobody waiting.
    WindowJob refused(Family::V4, snmp::version1);
    snmp::BroadcastWindow window;
    for (const auto& job : jobs) job->AddTo(window, community);
    refused.AddTo(window, community, kIpv6Target);
    ASSERT_EQ(window.size(), 5u);
    window.run(kTimeoutSeconds);
    Snmp::socket_cleanup();

    EXPECT_EQ(window.result(4), snmp::kSnmpErrorInvalidTarget);
    EXPECT_EQ(refused.session->last_stats(), snmp::BroadcastStats{});
    const snmp::BroadcastStats& first = jobs[0]->session->last_stats();
    for (size_t i = 0; i < jobs.size(); ++i) {
        const WindowJob& job = *jobs[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(window.result(i), snmp::kSnmpSuccess);
        std::multiset<std::string> expected = ExpectedSet(lab, {0}, job.family);
        if (job.version == snmp::version1)
            expected.merge(FarmResponders(lab, job.family));
        else
            expected.insert(Expected(lab, 1, job.family));
        EXPECT_EQ(Printables(job.collected), expected);
        const snmp::BroadcastStats& stats = job.session->last_stats();
        EXPECT_EQ(stats.responders, expected.size());
        // One window: every broadcast went out in it and listened to its
        // one deadline, a time-out after the window opened.
        EXPECT_EQ(stats.deadline, first.deadline);
        EXPECT_GE(stats.sentAt, first.deadline - std::chrono::seconds(kTimeoutSeconds));
        EXPECT_LT(stats.sentAt, first.deadline);
        EXPECT_FALSE(stats.stopped);
    }
    // Both IPv6 sessions were open at once: only the first has port 161.
    EXPECT_EQ(jobs[2]->session->local_port(), 161);
    EXPECT_NE(jobs[3]->session->local_port(), 161);
}

TEST(BroadcastWindowLab, AStopEndsTheWholeWindowAndEveryBroadcastSaysSo) {
    LAB_REQUIRED();
    lab::Lab lab(TwoSegments());
    lab::ScopedManagerNamespace inLab(lab);
    const OctetStr community("meadow");
    WindowJob v4(Family::V4, snmp::version1);
    WindowJob v6(Family::V6, snmp::version3);
    std::atomic<bool> stop{false};
    // Stop as soon as the first IPv4 responder is in.
    v4.collected.set_append_listener([&stop](const GenAddress&, size_t) { stop = true; });
    snmp::BroadcastWindow window;
    v4.AddTo(window, community);
    v6.AddTo(window, community);
    window.run(30, &stop);
    for (const WindowJob* job : {&v4, &v6}) {
        const snmp::BroadcastStats& stats = job->session->last_stats();
        EXPECT_TRUE(stats.stopped);
        EXPECT_GT(stats.deadline - stats.sentAt, std::chrono::seconds(29)) << "the time-out was 30 s";
        EXPECT_EQ(stats.responders, job->collected.size());
    }
    EXPECT_EQ(window.result(0), snmp::kSnmpSuccess);
    EXPECT_GE(v4.collected.size(), 1u);
}

// --- A hostile responder ----------------------------------------------------------

struct RogueStatus {
    long requests = -1;
    long sent = -1;
};

RogueStatus ReadRogueStatus(const std::string& path) {
    RogueStatus status;
    std::ifstream in(path);
    std::string word;
    in >> word >> status.requests >> word >> status.sent;
    return status;
}

// Starts the responder in device `index` (whose agent is silenced so that
// the port is free) and waits until it listens.
int StartRogue(lab::Lab& lab, size_t index, const std::string& mode, const std::string& statusPath,
               long count) {
    lab.Silence(index);
    const int pid = lab.StartInDevice(index, ROGUE_RESPONDER, {mode, statusPath, std::to_string(count)});
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(statusPath) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(statusPath)) << "the responder did not come up";
    return pid;
}

lab::LabLayout TwoAgentsAndARogue() {
    lab::LabLayout layout;
    layout.segments = 2;
    for (int segment : {0, 1, 0}) {
        lab::DeviceSetup d;
        d.segment = segment;
        d.sysObjectId = "1.3.6.1.4.1.32473.1.1";
        layout.devices.push_back(d);
    }
    return layout;
}

size_t AllocatedBytes() {
    return mallinfo2().uordblks;
}

long PeakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(BroadcastLab, HostileAnswersAndFloodsAreIgnoredAndMemoryStaysBounded) {
    LAB_REQUIRED();
    lab::Lab lab(TwoAgentsAndARogue());
    testing_support::TempDir dir;
    const std::string statusPath = dir.File("rogue.status");
    constexpr long kFlood = 5000;
    const int rogue = StartRogue(lab, 2, "hostile", statusPath, kFlood);
    lab::ScopedManagerNamespace inLab(lab);

    struct Case {
        const char* name;
        Family family;
        snmp::snmp_version version;
    } cases[] = {
        {"IPv4 SNMPv1", Family::V4, snmp::version1},
        {"IPv4 SNMPv3", Family::V4, snmp::version3},
        {"IPv6 SNMPv1", Family::V6, snmp::version1},
    };
    long requestsBefore = 0;
    long sentBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressCollection collection;
        const size_t allocatedBefore = AllocatedBytes();
        const long peakBefore = PeakRssKiB();
        EXPECT_EQ(Broadcast(c.family, c.version, collection), snmp::kSnmpSuccess);
        // Only the real agents; the rogue on the first segment is not among them.
        EXPECT_EQ(Printables(collection), ExpectedSet(lab, {0, 1}, c.family));
        // Rough bounds: the broadcast keeps nothing of what it dropped, and a
        // flood of megabytes did not make the process grow by as much.
        EXPECT_LT(AllocatedBytes(), allocatedBefore + 256 * 1024);
        EXPECT_LT(PeakRssKiB() - peakBefore, 16 * 1024);
        // The rogue really saw the request and answered it with its flood.
        const RogueStatus status = ReadRogueStatus(statusPath);
        EXPECT_GT(status.requests, requestsBefore);
        EXPECT_GE(status.sent - sentBefore, kFlood);
        requestsBefore = status.requests;
        sentBefore = status.sent;
    }
    lab.Stop(rogue);
}

TEST(BroadcastLab, AResponderAnsweringManyTimesIsRecordedOnce) {
    LAB_REQUIRED();
    lab::Lab lab(TwoAgentsAndARogue());
    testing_support::TempDir dir;
    const std::string statusPath = dir.File("repeat.status");
    const int repeater = StartRogue(lab, 2, "repeat", statusPath, 50);
    lab::ScopedManagerNamespace inLab(lab);
    for (snmp::snmp_version version : {snmp::version1, snmp::version3}) {
        AddressCollection collection;
        Broadcast(Family::V4, version, collection);
        // The repeater answers correctly, so it is a responder, once.
        EXPECT_EQ(Printables(collection), ExpectedSet(lab, {0, 1, 2}, Family::V4));
    }
    EXPECT_GE(ReadRogueStatus(statusPath).sent, 100);
    lab.Stop(repeater);
}

// --- Bursts of many devices, on the manager's loopback -------------------------

// What a device answers to the SNMPv1/v2c GET `request`: the request itself
// with its PDU tag turned into Response; empty when it is no such message.
snmp::ber::Bytes ResponseTo(snmp::ber::ByteView request) {
    const auto message = snmp::ber::ParseCommunityMessage(request);
    if (!message) return {};
    snmp::ber::Bytes answer(request.begin(), request.end());
    const size_t pduTag = static_cast<size_t>(message->community.data() + message->community.size() -
                                              reinterpret_cast<const char*>(request.data()));
    answer[pduTag] = snmp::ber::kTagResponse;
    return answer;
}

// A UDP socket bound to an ephemeral port of 127.0.0.1; -1 when that failed.
int BindLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(local.sin_port);
    return fd;
}

// Answers the first SNMPv1/v2c GET that reaches 127.0.0.1 as `devices`
// devices, each from an address of its own (127.1.0.1 on), in bursts of
// `burst` with a pause between them; resends are not answered again, so
// every device's answer is sent exactly once.
class LoopbackDevices {
public:
    LoopbackDevices(size_t devices, size_t burst) : devices_(devices), burst_(burst) {
        socket_ = BindLoopback(port_);
        if (socket_ >= 0) thread_ = std::thread([this] { Answer(); });
    }
    ~LoopbackDevices() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (socket_ >= 0) ::close(socket_);
    }

    GenAddress target() const { return GenAddress(UdpAddress(IpAddress("127.0.0.1"), port_)); }
    // Answers sent so far; all of them once the broadcast has ended.
    size_t sent() const { return sent_; }

private:
    void Answer() {
        pollfd readable{socket_, POLLIN, 0};
        while (!done_ && ::poll(&readable, 1, 50) <= 0) {
        }
        std::array<uint8_t, 2048> request;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = ::recvfrom(socket_, request.data(), request.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length <= 0) return;
        snmp::ber::Bytes answer =
            ResponseTo(snmp::ber::ByteView(request.data(), static_cast<size_t>(length)));
        if (answer.empty()) return;
        for (size_t device = 0; device < devices_ && !done_; ++device) {
            if (device > 0 && device % burst_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            iovec part{answer.data(), answer.size()};
            alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
            msghdr out{};
            out.msg_name = &from;
            out.msg_namelen = fromLength;
            out.msg_iov = &part;
            out.msg_iovlen = 1;
            out.msg_control = control.data();
            out.msg_controllen = control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&out);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo source{};
            source.ipi_spec_dst.s_addr = htonl((127u << 24) + (1u << 16) + 1 + static_cast<uint32_t>(device));
            std::memcpy(CMSG_DATA(header), &source, sizeof source);
            if (::sendmsg(socket_, &out, 0) == static_cast<ssize_t>(answer.size())) ++sent_;
        }
    }

    const size_t devices_;
    const size_t burst_;
    int socket_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

struct BurstResult {
    size_t recorded = 0;
    snmp::BroadcastStats stats;
    size_t sent = 0;
};

// One SNMPv1 "broadcast" to `devices` on the loopback; `stall` holds up the
// first hand-over of responders that long, as a busy collector would.
BurstResult BurstBroadcast(size_t devices, size_t burst, std::chrono::milliseconds stall = {}) {
    int status = -100;
    Snmp session(status, 0, false);
    EXPECT_EQ(status, snmp::kSnmpSuccess);
    EXPECT_GT(session.receive_buffer_bytes(), 0);
    LoopbackDevices responders(devices, burst);
    BurstResult result;
    bool stalled = false;
    const snmp::ResponderBatchSink sink = [&](std::span<const GenAddress> batch) {
        if (!stalled) std::this_thread::sleep_for(stall);
        stalled = true;
        result.recorded += batch.size();
    };
    const OctetStr community("meadow");
    EXPECT_EQ(session.broadcast_discovery(sink, 2, responders.target(), snmp::version1, &community),
              snmp::kSnmpSuccess);
    result.stats = session.last_stats();
    result.sent = responders.sent();
    return result;
}

TEST(BroadcastBurst, DatagramsTheKernelDroppedAreCountedAndTheRestRecorded) {
    LAB_REQUIRED();
    lab::Lab lab(lab::LabLayout{});
    lab::ScopedManagerNamespace inLab(lab);
    int status = -100;
    const int bufferBytes = Snmp(status, 0, false).receive_buffer_bytes();
    // Far more answers than the buffer holds (each costs the kernel some
    // hundreds of bytes), all at once, while the collector is held up.
    const size_t devices = std::min<size_t>(static_cast<size_t>(bufferBytes) / 128, snmp::kMaxResponders);
    const BurstResult burst = BurstBroadcast(devices, devices, std::chrono::milliseconds(500));
    ASSERT_EQ(burst.sent, devices);
    EXPECT_GT(burst.stats.kernelDrops, 0u);
    // Every answer was either recorded or counted as dropped.
    EXPECT_EQ(burst.recorded + burst.stats.kernelDrops, devices);
    EXPECT_EQ(burst.stats.responders, burst.recorded);
    EXPECT_FALSE(burst.stats.responderLimitReached);
    EXPECT_EQ(burst.stats.receiveBufferBytes, bufferBytes);
}

TEST(BroadcastBurst, TheResponderLimitKeepsAWhole16AndIsReportedOnlyWhenExceeded) {
    LAB_REQUIRED();
    // A /16 of devices (less the manager) must fit.
    static_assert(snmp::kMaxResponders >= 65534);
    lab::Lab lab(lab::LabLayout{});
    lab::ScopedManagerNamespace inLab(lab);
    const struct {
        size_t devices;
        size_t recorded;
        bool limitReached;
    } cases[] = {
        {snmp::kMaxResponders - 1, snmp::kMaxResponders - 1, false},
        {snmp::kMaxResponders, snmp::kMaxResponders, false},
        {snmp::kMaxResponders + 1, snmp::kMaxResponders, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices);
        // Paced so that the kernel drops nothing: only the limit may cut.
        const BurstResult burst = BurstBroadcast(c.devices, 256);
        ASSERT_EQ(burst.sent, c.devices);
        ASSERT_EQ(burst.stats.kernelDrops, 0u) << "paced too fast for this computer";
        EXPECT_EQ(burst.recorded, c.recorded);
        EXPECT_EQ(burst.stats.responders, c.recorded);
        EXPECT_EQ(burst.stats.responderLimitReached, c.limitReached);
    }
}

// The request goes out again 500 ms and 1 s after the first send, the same
// request each time: a device that missed the first one (here one that
// ignores it) is collected from its answer to a resend, and only once
// although it answers both resends. A broadcast of a window that is told not
// to resend goes out once.
TEST(BroadcastBurst, TheRequestIsSentAgainAndAnAnswerToAResendCounts) {
    LAB_REQUIRED();
    lab::Lab lab(lab::LabLayout{});
    lab::ScopedManagerNamespace inLab(lab);
    for (const bool resend : {true, false}) {
        SCOPED_TRACE(resend ? "with resends" : "without resends");
        uint16_t port = 0;
        const int device = BindLoopback(port);
        ASSERT_GE(device, 0);
        struct Request {
            Clock::time_point arrived;
            snmp::ber::Bytes bytes;
        };
        std::vector<Request> requests;
        std::atomic<bool> done{false};
        std::thread answerer([&] {
            pollfd readable{device, POLLIN, 0};
            while (!done) {
                if (::poll(&readable, 1, 50) <= 0) continue;
                std::array<uint8_t, 2048> buffer;
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t length = ::recvfrom(device, buffer.data(), buffer.size(), 0,
                                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (length <= 0) continue;
                requests.push_back({Clock::now(), snmp::ber::Bytes(buffer.begin(), buffer.begin() + length)});
                if (requests.size() < 2) continue;
                const snmp::ber::Bytes answer = ResponseTo(requests.back().bytes);
                ::sendto(device, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                         fromLength);
            }
        });
        int status = -100;
        Snmp session(status, 0, false);
        ASSERT_EQ(status, snmp::kSnmpSuccess);
        AddressCollection collection;
        const OctetStr community("meadow");
        const GenAddress target(UdpAddress(IpAddress("127.0.0.1"), port));
        snmp::BroadcastWindow window;
        window.add(
            session, target, snmp::version1, &community,
            [&collection](std::span<const GenAddress> responders) {
                for (const GenAddress& responder : responders) collection.append(responder);
            },
            resend);
        window.run(2);
        EXPECT_EQ(window.result(0), snmp::kSnmpSuccess);
        done = true;
        answerer.join();
        ::close(device);

        if (!resend) {
            EXPECT_EQ(requests.size(), 1u);
            EXPECT_EQ(collection.size(), 0u);
            continue;
        }
        ASSERT_EQ(requests.size(), 3u);
        ASSERT_FALSE(ResponseTo(requests[0].bytes).empty());
        EXPECT_EQ(requests[1].bytes, requests[0].bytes);
        EXPECT_EQ(requests[2].bytes, requests[0].bytes);
        EXPECT_GE(requests[1].arrived - requests[0].arrived, std::chrono::milliseconds(400));
        EXPECT_GE(requests[2].arrived - requests[0].arrived, std::chrono::milliseconds(900));
        ASSERT_EQ(collection.size(), 1u);
        EXPECT_EQ(collection[0], target);
        EXPECT_EQ(session.last_stats().responders, 1u);
    }
}

}  // namespace
