/*
 * Tests the GET loop against a simulated network: a printer agent with set values, an agent that
 * stays silent, and two device farms, one of them on SNMPv3. A test queues GETs whose callbacks
 * store results under a key, drives the loop by Poll on its own thread until nothing is
 * outstanding, and then compares results, call counts and the farms' request counters. Two tests
 * play the agent themselves on raw sockets, sending forged datagrams before the genuine one to see
 * which the loop accepts. The lab is built once for the suite and shared, so traffic is measured
 * as a difference between two counter readings. The manager namespace is entered anew for each
 * test.
 */
#include "snmp/get_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.h"
#include "lab/v3_protocol_users.h"
#include "snmp/ber.h"
#include "snmp/protocol_codes.h"

namespace {

using snmp::GetError;
using snmp::GetLoop;
using snmp::GetLoopOptions;
using snmp::GetResult;
using snmp::SnmpVersion;
using namespace std::chrono_literals;

// The constants below are joined from this one during static initialisation, which runs in the
// order of definition, so it has to stay first.
const std::string kEnt = DISCOVERY_ENTERPRISE_ARC;
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
const std::string kSysName = "1.3.6.1.2.1.1.5.0";
const std::string kDeviceNameOid = kEnt + ".2.3.50.1.2.3.1.2.1";
// Both set on the printer and expected back from it, so one change keeps the two sides equal.
const std::string kPrinterObjectId = kEnt + ".2.3.43.1";
// Farm devices are numbered from 0 but their last arc starts at 1: device 0 answers this prefix
// with .1, device 1999 with .2000.
const std::string kFarmFamily = kEnt + ".2.3.24";
// No override is set for this OID; every version is expected to report it as NoSuchObject.
const std::string kMissingOid = kEnt + ".9.9.9.0";

// Since indexes start at 0, this number is also the first index that belongs to no device, and the
// timeout and cancel tests use it and the next as addresses where nobody answers.
constexpr int kFarmDevices = 2000;
constexpr int kV3FarmDevices = 300;

// The printer gets its users from EveryV3ProtocolUser(), not from this constant, so the name and
// passwords here must equal those of the SHA/AES entry there; otherwise the SNMPv3 GETs to the
// printer fail.
const lab::V3User kPrinterUser{"shaaes", "SHA", "shaaes-auth-pw", "AES", "shaaes-priv-pw"};
// Installed on the SNMPv3 farm directly, so it can be changed here alone.
const lab::V3User kFarmUser{"farmer", "SHA", "farmer-auth-pw", "AES", "farmer-priv-pw"};

// Values the printer agent answers, one of each type the lab can set.
struct ValueCase {
    // Also the key of the result in the tests, so an OID may occur only once in the table.
    std::string oid;
    const char* type;  // snmpd's override type; null: the agent's own object
    // Not owned: it points at a literal or into kLongText, which lives as long as the program.
    const char* value;
};
// Long enough to leave the short BER length form, which ends at 127. 300 is 0x012C and needs two
// length octets after the leading one: 82 01 2C.
const std::string kLongText(300, 'x');
const std::vector<ValueCase>& ValueCases() {
    // Built on the first call and kept, so the references handed out stay valid for the suite
    // setup and the tests alike.
    static const std::vector<ValueCase> cases = {
        {kEnt + ".9.1.1.0", "integer", "-42"},
        {kEnt + ".9.1.2.0", "integer", "2147483647"},
        {kEnt + ".9.1.3.0", "uinteger", "4000000000"},
        {kEnt + ".9.1.4.0", "counter", "7"},
        {kEnt + ".9.1.5.0", "octet_str", "Model with spaces"},
        {kEnt + ".9.1.6.0", "octet_str", kLongText.c_str()},
        {kEnt + ".9.1.7.0", "object_id", ".1.3.6.1.4.1.99.4294967295"},
        {kEnt + ".9.1.8.0", "null", ""},
        {"1.3.6.1.2.1.1.3.0", nullptr, nullptr},  // sysUpTime: TimeTicks
        {"1.3.6.1.2.1.1.1.0", nullptr, nullptr},  // sysDescr
        {kSysObjectId, nullptr, nullptr},
        {kMissingOid, nullptr, nullptr},
    };
    return cases;
}

// The budget of a GET is attempts times milliseconds: the defaults give up after 2 tries of 300
// ms, about 600 ms.
GetLoopOptions V1Options(const std::string& community = "meadow", int attempts = 2, int milliseconds = 300) {
    GetLoopOptions options;
    options.community = community;
    options.attempts = attempts;
    options.attemptMilliseconds = milliseconds;
    return options;
}

// The authentication password is a parameter of its own so that a test can pair a valid user with
// a wrong one; the privacy password is taken from the user.
GetLoopOptions V3Options(const lab::V3User& user, const std::string& authPassword, int attempts = 2,
                         int milliseconds = 300) {
    // Starting from the SNMPv1 options keeps the community set, so one loop made from these
    // options can serve GETs of all three versions.
    GetLoopOptions options = V1Options("meadow", attempts, milliseconds);
    options.user.name = user.name;
    options.user.authPassword = authPassword;
    options.user.privPassword = user.privPassword;
    // Level and protocols fit the SHA/AES users above; tests with other pairings overwrite these
    // three fields afterwards.
    options.user.securityLevel = snmp::kSecurityLevelAuthPriv;
    options.user.authProtocol = snmp::kAuthHmacSha;
    options.user.privProtocol = snmp::kPrivCfbAes128;
    return options;
}

// A UDP socket bound to `ip` and `port` (0: any).
int BoundUdpSocket(const std::string& ip, uint16_t port) {
    // Close-on-exec keeps the socket out of any process started while a test runs, which would
    // otherwise hold the port after the test closed it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    // A failed bind is recorded but does not end the test here, since a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << ip;
    return fd;
}

// An agent the test plays on a socket of its own at `ip`, and two forgers
// beside it: one at another port of the same address, one at the agent's
// port of another address. Each sends to where the agent last heard from.
struct PlayedAgent {
    // The order matters: the agent's socket is bound to a port the kernel picks, getsockname tells
    // which, and only then can the second forger take the same number on 127.0.0.1. That works
    // because `ip` is a different address, so the two binds do not collide.
    explicit PlayedAgent(const std::string& ip) : agent(BoundUdpSocket(ip, 0)) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(agent, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Port 0 again: the kernel picks another free port, as the agent still holds its own.
        otherPort = BoundUdpSocket(ip, 0);
        otherAddress = BoundUdpSocket("127.0.0.1", port);
    }
    ~PlayedAgent() {
        // All three sockets belong to this object, which is why copying is deleted: a copy would
        // close the same descriptors twice.
        for (int fd : {agent, otherPort, otherAddress}) ::close(fd);
    }
    PlayedAgent(const PlayedAgent&) = delete;
    PlayedAgent& operator=(const PlayedAgent&) = delete;

    // The next datagram to the agent within `waitMs`, its sender noted.
    std::optional<snmp::ber::Bytes> Receive(int waitMs) {
        // With a wait of 0 this only looks whether a datagram is already there, which lets a test
        // alternate it with the loop's Poll on one thread.
        pollfd readable{agent, POLLIN, 0};
        if (::poll(&readable, 1, waitMs) != 1) return std::nullopt;
        uint8_t buffer[2048];
        // recvfrom reads this as the room available and overwrites it with the length used, so it
        // is reset before each call.
        peerLength = sizeof peer;
        const ssize_t got =
            ::recvfrom(agent, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got <= 0) return std::nullopt;
        return snmp::ber::Bytes(buffer, buffer + got);
    }
    // `from` is one of the three sockets. The destination is the sender of the last datagram
    // received, so Receive must have succeeded once before. The function returns void because
    // ASSERT_EQ returns from it on failure; the calling test goes on.
    void Send(int from, const snmp::ber::Bytes& bytes) {
        ASSERT_EQ(
            ::sendto(from, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength),
            static_cast<ssize_t>(bytes.size()));
    }

    int agent = -1;
    uint16_t port = 0;
    int otherPort = -1;
    int otherAddress = -1;
    // Rewritten by each Receive; all three sockets send here, so a forgery differs from a genuine
    // answer by its source alone.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
};

// Polls until every GET ended (a bound only against a loop that hangs).
void RunToEnd(GetLoop& loop) {
    // Far above any budget used with this function, the largest being 3 attempts of 1000 ms, so a
    // slow machine does not reach it.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (loop.Outstanding() > 0 && std::chrono::steady_clock::now() < limit) loop.Poll(50ms);
    EXPECT_EQ(loop.Outstanding(), 0u);
}

// Results by a key, each callback counted.
struct Results {
    // Holds the last result for a key; a second callback would overwrite the first unseen, hence
    // the separate count.
    std::map<std::string, GetResult> byKey;
    std::map<std::string, int> calls;

    // The callback keeps a pointer to this object, so the Results must stay in place for as long
    // as the loop can still call it.
    snmp::GetCallback Into(const std::string& key) {
        return [this, key](GetResult result) {
            ++calls[key];
            byKey[key] = std::move(result);
        };
    }
};

// A printer (snmpd) with values of every type and an SNMPv3 user, a silent
// agent, an SNMPv1 farm and an SNMPv3 farm with an engine id per device.
class GetLoopLab : public ::testing::Test {
protected:
    // Runs once for the suite. If the lab is unavailable lab_ stays null, and SetUp then enters no
    // namespace.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        lab::DeviceSetup printer;
        printer.sysObjectId = kPrinterObjectId;
        // Entries without a type are the agent's own objects or the missing OID, and setting an
        // override for them would defeat their purpose.
        for (const ValueCase& c : ValueCases())
            if (c.type) printer.overrides.push_back({c.oid, c.type, c.value});
        // One user per protocol pairing; kPrinterUser is the SHA/AES one.
        for (const lab::V3ProtocolUser& u : lab::EveryV3ProtocolUser()) printer.users.push_back(u.user);
        lab::DeviceSetup silent;
        silent.sysObjectId = kEnt + ".2.3.16.1";
        // The order fixes the indexes used elsewhere: the printer is device 0, the silent agent
        // device 1, and in the same way the SNMPv1 farm is farm 0 and the SNMPv3 farm is farm 1.
        layout.devices = {printer, silent};
        lab::FarmSetup v1Farm;
        v1Farm.devices = kFarmDevices;
        v1Farm.name = "Unit";
        v1Farm.model = "Kind";
        lab::FarmSetup v3Farm;
        v3Farm.devices = kV3FarmDevices;
        v3Farm.v3 = true;
        v3Farm.users = {kFarmUser};
        v3Farm.name = "Secure";
        layout.farms = {v1Farm, v3Farm};
        lab_ = std::make_unique<lab::Lab>(layout);
        // Index 1 is the silent agent in layout.devices; moving the devices there means changing
        // this too.
        lab_->Silence(1);
    }
    // Each test has left the namespace in its TearDown by now, so nothing refers to the lab when
    // it is destroyed.
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        // GetLoop sockets and played agents are created in the test body, after this, and so
        // inside the manager's namespace.
        if (lab_) inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override { inManager_.reset(); }

    // This and the next three accessors dereference lab_, which is null without a lab, so each
    // test calls LAB_REQUIRED() before using them.
    static const lab::Device& Printer() { return lab_->device(0); }
    static const lab::Device& Silent() { return lab_->device(1); }
    static const lab::Farm& V1Farm() { return lab_->farm(0); }
    static const lab::Farm& V3Farm() { return lab_->farm(1); }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};

std::unique_ptr<lab::Lab> GetLoopLab::lab_;

// The same answer gives the same text and the same error on both paths.
TEST_F(GetLoopLab, ValuesAndErrorsAreThoseOfCDevSnmp) {
    LAB_REQUIRED();
    for (const SnmpVersion version : {SnmpVersion::V1, SnmpVersion::V2c, SnmpVersion::V3}) {
        // The same options serve all three versions: SNMPv1 and v2c GETs use the community, SNMPv3
        // GETs the user.
        GetLoop loop(V3Options(kPrinterUser, kPrinterUser.authPassword));
        Results results;
        // All values are asked for at once, so the answers must also be matched to the right GET
        // and not merely decoded.
        for (const ValueCase& c : ValueCases()) loop.Get(Printer().ipv4, version, c.oid, results.Into(c.oid));
        RunToEnd(loop);
        for (const ValueCase& c : ValueCases()) {
            SCOPED_TRACE(c.oid + " v" + snmp::VersionName(version));
            snmp::CDevSnmp request(c.oid.c_str(), 1, Printer().ipv4.c_str(), snmp::VersionNumber(version));
            request.SetSnmpVersion(version);
            // Has to equal the community V3Options takes over from V1Options, or the two paths
            // would not be asking the same question.
            request.SetReadCommunity("meadow");
            if (version == SnmpVersion::V3)
                request.PopulateV3Parameters("", kPrinterUser.privPassword.c_str(), kPrinterUser.name.c_str(),
                                             kPrinterUser.authPassword.c_str(), "", "",
                                             snmp::kSecurityModelUsm, snmp::kSecurityLevelAuthPriv, 1,
                                             snmp::kAuthHmacSha, snmp::kPrivCfbAes128);
            // Called before lastError() and lastErrorText() are read below, so that both belong to
            // this GET. A null result means there is no value to compare, only the error.
            const char* expected = request.SnmpGetPtrToStringValue();
            const GetResult& got = results.byKey.at(c.oid);
            EXPECT_EQ(results.calls.at(c.oid), 1);
            EXPECT_EQ(got.error, request.lastError()) << got.errorText << " / " << request.lastErrorText();
            if (c.oid == "1.3.6.1.2.1.1.3.0") continue;  // the uptime moves on between the two
            if (expected) {
                EXPECT_EQ(got.value, expected);
            }
            EXPECT_EQ(got.errorText, request.lastErrorText());
        }
        // Fixed expectations as well, since the comparison above would also pass if both paths
        // were wrong in the same way.
        EXPECT_EQ(results.byKey.at(kEnt + ".9.1.1.0").value, "-42");
        EXPECT_EQ(results.byKey.at(kSysObjectId).value, kPrinterObjectId);
        EXPECT_EQ(results.byKey.at(kMissingOid).error, GetError::NoSuchObject);
        // An object of type null exists on the agent but has no value, and it is reported like a
        // missing one.
        EXPECT_EQ(results.byKey.at(kEnt + ".9.1.8.0").error, GetError::NoSuchObject);
    }
}

TEST_F(GetLoopLab, ManyGetsInFlightToAFarmAreAllAnsweredWithEachDevicesValues) {
    LAB_REQUIRED();
    // The farm is shared by the tests of the suite, so its counters are only meaningful as
    // differences.
    const lab::FarmCounts before = lab_->FarmCounters(0);
    GetLoop loop(V1Options("meadow", 3, 1000));
    Results results;
    for (int i = 0; i < kFarmDevices; ++i) {
        const std::string address = V1Farm().DeviceIpv4(static_cast<size_t>(i));
        // Two GETs per device are in flight to the same address at once; their keys differ by
        // prefix, so a mix-up between them shows as a wrong value.
        loop.Get(address, SnmpVersion::V1, kSysObjectId, results.Into("oid " + std::to_string(i)));
        loop.Get(address, SnmpVersion::V1, kSysName, results.Into("model " + std::to_string(i)));
    }
    // A device's next GET is sent from the callback of its first over IPv6.
    for (int i = 0; i < 200; ++i) {
        const std::string address = V1Farm().DeviceIpv6(static_cast<size_t>(i));
        // `i` and `address` are captured by value because the callback runs after the iteration
        // has ended; `loop` and `results` outlive RunToEnd and are captured by reference.
        loop.Get(address, SnmpVersion::V1, kSysObjectId, [&, i, address](GetResult first) {
            results.byKey["v6 oid " + std::to_string(i)] = first;
            loop.Get(address, SnmpVersion::V1, kDeviceNameOid, results.Into("v6 name " + std::to_string(i)));
        });
    }
    // 2 x 2000 over IPv4 plus 200 over IPv6 makes 4200. The 200 follow-up GETs do not count yet,
    // as no callback has run before the first Poll.
    EXPECT_EQ(loop.Outstanding(), 2u * kFarmDevices + 200u);
    RunToEnd(loop);
    for (int i = 0; i < kFarmDevices; ++i) {
        const std::string n = std::to_string(i);
        // Stops at the first failure, or a broken loop would print thousands of them.
        ASSERT_TRUE(results.byKey.at("oid " + n).ok()) << n << ": " << results.byKey.at("oid " + n).errorText;
        // Device 0 is expected to answer arc 1 and model "Kind 0": the object id counts from 1,
        // the names from 0.
        EXPECT_EQ(results.byKey.at("oid " + n).value, kFarmFamily + "." + std::to_string(i + 1));
        EXPECT_EQ(results.byKey.at("model " + n).value, "Kind " + n);
        EXPECT_EQ(results.calls.at("oid " + n), 1);
    }
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(results.byKey.at("v6 oid " + n).value, kFarmFamily + "." + std::to_string(i + 1));
        EXPECT_EQ(results.byKey.at("v6 name " + n).value, "Unit " + n);
    }
    // Nothing lost on the lab's link: one datagram per GET, no retries.
    const lab::FarmCounts after = lab_->FarmCounters(0);
    // 4000 over IPv4 plus 200 first and 200 follow-up GETs over IPv6 makes 4400. A single retry
    // would raise the count, even though its GET still succeeded.
    EXPECT_EQ(after.unicastRequests - before.unicastRequests, 2u * kFarmDevices + 400u);
}

TEST_F(GetLoopLab, UnansweredGetsTimeOutAfterTheirBudgetOfTries) {
    LAB_REQUIRED();
    const struct {
        const char* what;
        std::string community;
        std::string address;
        // A pointer to member, so that each case names the counter it expects to move; it is null
        // for the silent agent, which is no farm device and has no such counter.
        uint64_t lab::FarmCounts::*counter;  // where the farm counts the tries
    } cases[] = {
        {"address of no device", "meadow", V1Farm().DeviceIpv4(kFarmDevices),
         &lab::FarmCounts::strayRequests},
        {"wrong community", "not-the-community", V1Farm().DeviceIpv4(5), &lab::FarmCounts::silent},
        {"silent agent", "meadow", Silent().ipv4, nullptr},
        {"silent agent over IPv6", "meadow", Silent().ipv6, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const lab::FarmCounts before = lab_->FarmCounters(0);
        // The budget is 3 tries of 100 ms, and both numbers come back in the error text checked
        // below.
        GetLoop loop(V1Options(c.community, 3, 100));
        Results results;
        loop.Get(c.address, SnmpVersion::V1, kSysObjectId, results.Into("get"));
        RunToEnd(loop);
        EXPECT_EQ(results.byKey.at("get").error, GetError::Timeout) << results.byKey.at("get").errorText;
        EXPECT_NE(results.byKey.at("get").errorText.find("within 3 attempts of 100 ms"), std::string::npos);
        if (c.counter) {
            // Counts what reached the farm: 3 tries must be 3 datagrams, which the error text
            // alone would not prove.
            EXPECT_EQ(lab_->FarmCounters(0).*c.counter - before.*c.counter, 3u);
        }
    }
}

// The test plays the agent on a socket of its own: only an answer from the
// target's address and port with our version, community and request id
// counts.
TEST_F(GetLoopLab, AnswersFromElsewhereOrForOthersAreIgnored) {
    LAB_REQUIRED();
    const std::string manager = lab_->managerIpv4(0);
    // A GET by SNMPv1 takes no SNMPv2c answer, and the other way round.
    const struct {
        SnmpVersion version;
        int64_t wire, otherWire;
    } versions[] = {{SnmpVersion::V1, snmp::ber::kWireVersion1, snmp::ber::kWireVersion2c},
                    {SnmpVersion::V2c, snmp::ber::kWireVersion2c, snmp::ber::kWireVersion1}};
    // Each round has a fresh agent and loop, so nothing left in a socket from one version can
    // reach the other.
    for (const auto& v : versions) {
        SCOPED_TRACE(std::string("SNMPv") + snmp::VersionName(v.version));
        PlayedAgent played(manager);

        // One attempt of 5 seconds: no retry adds a second request, and the GET is still waiting
        // when the genuine answer comes after the forgeries.
        GetLoop loop(V1Options("meadow", 1, 5000));
        Results results;
        // The text form is address, slash, port, needed because the kernel chose the agent's port.
        loop.Get(manager + "/" + std::to_string(played.port), v.version, kSysObjectId, results.Into("get"));
        loop.Poll(0ms);  // sends
        const auto requestBytes = played.Receive(5000);
        ASSERT_TRUE(requestBytes);
        const auto request = snmp::ber::ParseCommunityMessage(*requestBytes);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->version, v.wire);
        EXPECT_EQ(request->community, "meadow");
        // The id the loop chose is read from the wire, as forgeries and the genuine answer must
        // both be built around it.
        const int32_t id = static_cast<int32_t>(request->requestId);

        // Encodes a whole community message from the inside out, because each BER length depends
        // on its content: binding, PDU with request id, error status 0 and error index 0, then
        // version and community around it. The value is itself an OID, as sysObjectID requires.
        auto response = [](int64_t version, const std::string& community, int32_t requestId,
                           const std::string& value) {
            const auto name = *snmp::ber::EncodeOid(kSysObjectId);
            const auto binding = snmp::ber::Tagged(snmp::ber::kTagSequence,
                                                   snmp::ber::Concat({name, *snmp::ber::EncodeOid(value)}));
            const auto pdu =
                snmp::ber::Tagged(snmp::ber::kTagResponse,
                                  snmp::ber::Concat({snmp::ber::EncodeInteger(requestId),
                                                     snmp::ber::EncodeInteger(0), snmp::ber::EncodeInteger(0),
                                                     snmp::ber::Tagged(snmp::ber::kTagSequence, binding)}));
            return snmp::ber::Tagged(snmp::ber::kTagSequence,
                                     snmp::ber::Concat({snmp::ber::EncodeInteger(version),
                                                        snmp::ber::EncodeOctets(community), pdu}));
        };
        // Each entry departs from an acceptable answer in one respect only, so one missing check
        // is enough to let it through. The values end in different arcs, so a wrongly accepted
        // answer shows which it was. The echoed request has the right source, version, community
        // and id, and only its PDU type tells it from a response.
        const struct {
            const char* what;
            int from;
            snmp::ber::Bytes datagram;
        } forged[] = {
            {"from another port", played.otherPort, response(v.wire, "meadow", id, "1.3.6.1.4.1.1")},
            {"from another address", played.otherAddress, response(v.wire, "meadow", id, "1.3.6.1.4.1.2")},
            {"another request id", played.agent, response(v.wire, "meadow", id + 1, "1.3.6.1.4.1.3")},
            {"another community", played.agent, response(v.wire, "orchard", id, "1.3.6.1.4.1.4")},
            {"another version", played.agent, response(v.otherWire, "meadow", id, "1.3.6.1.4.1.5")},
            {"the request itself", played.agent, *requestBytes},
        };
        for (const auto& f : forged) played.Send(f.from, f.datagram);
        // About 100 ms at most, enough for local datagrams to be read and far below the 5 second
        // attempt, so a GET that is gone cannot have timed out.
        for (int i = 0; i < 5; ++i) loop.Poll(20ms);
        EXPECT_EQ(loop.Outstanding(), 1u) << "a forged answer was taken";
        // The GET must have survived the forgeries: ignoring them means going on waiting, not
        // failing.
        played.Send(played.agent, response(v.wire, "meadow", id, "1.3.6.1.4.1.42"));
        RunToEnd(loop);
        EXPECT_EQ(results.byKey.at("get").value, "1.3.6.1.4.1.42");
        EXPECT_EQ(results.calls.at("get"), 1);
    }
}

// Engine discovery takes only the Report to its own probe, from the agent's
// address and port, and the authenticated request that follows carries the
// engine id, boots and time that Report told.
TEST_F(GetLoopLab, EngineDiscoveryTakesOnlyTheAgentsReportToItsProbe) {
    LAB_REQUIRED();
    namespace ber = snmp::ber;
    const std::string manager = lab_->managerIpv4(0);
    PlayedAgent played(manager);

    // A single long attempt, so a second datagram at the agent can only be the authenticated
    // request and never a repeated probe.
    GetLoopOptions options = V3Options(kPrinterUser, kPrinterUser.authPassword, 1, 5000);
    options.user.securityLevel = snmp::kSecurityLevelAuthNoPriv;  // the GET stays readable
    GetLoop loop(options);
    Results results;
    loop.Get(manager + "/" + std::to_string(played.port), SnmpVersion::V3, kSysObjectId, results.Into("get"));
    // What reaches the agent while the loop runs.
    auto receive = [&]() -> std::optional<ber::Bytes> {
        for (int i = 0; i < 50; ++i) {
            loop.Poll(20ms);
            if (auto bytes = played.Receive(0)) return bytes;
        }
        return std::nullopt;
    };
    const auto probeBytes = receive();
    ASSERT_TRUE(probeBytes);
    const auto probe = ber::ParseV3Message(*probeBytes);
    ASSERT_TRUE(probe) << "the probe is an SNMPv3 message";
    // An empty engine id is how a sender says it does not know the agent's engine yet and asks for
    // it.
    EXPECT_TRUE(probe->authoritativeEngineId.empty());

    // The length is given explicitly because the second byte is zero and would otherwise end the
    // string after one byte.
    const std::string engineId("\x80\x00\x7e\x99\x03\x0a\x0b\x0c", 8);
    // Builds an unauthenticated SNMPv3 Report. The engine id appears twice, in the security
    // parameters and as the context engine of the scoped PDU, and msgId serves as both message id
    // and request id.
    auto report = [](int64_t msgId, const std::string& engine, int64_t boots, int64_t time) {
        // The USM fields in order: engine id, boots, time, user name, authentication and privacy
        // parameters. The last three are empty because the message is neither signed nor
        // encrypted.
        const auto usm = ber::Tagged(
            ber::kTagSequence,
            ber::Concat({ber::EncodeOctets(engine), ber::EncodeInteger(boots), ber::EncodeInteger(time),
                         ber::EncodeOctets(""), ber::EncodeOctets(""), ber::EncodeOctets("")}));
        // The object is usmStatsUnknownEngineIDs.0, the counter an agent reports on a discovery
        // probe; tag 0x41 is Counter32.
        const auto binding = ber::Tagged(
            ber::kTagSequence,
            ber::Concat({*ber::EncodeOid("1.3.6.1.6.3.15.1.1.4.0"), ber::Tagged(0x41, ber::Bytes{1})}));
        const auto pdu = ber::Tagged(
            ber::kTagReport, ber::Concat({ber::EncodeInteger(msgId), ber::EncodeInteger(0),
                                          ber::EncodeInteger(0), ber::Tagged(ber::kTagSequence, binding)}));
        // The header carries message id, largest message size, a flags octet of zero (no
        // authentication, no privacy) and security model 3, USM.
        const auto global = ber::Tagged(
            ber::kTagSequence, ber::Concat({ber::EncodeInteger(msgId), ber::EncodeInteger(1500),
                                            ber::EncodeOctets(std::string(1, '\0')), ber::EncodeInteger(3)}));
        const auto scoped = ber::Tagged(ber::kTagSequence,
                                        ber::Concat({ber::EncodeOctets(engine), ber::EncodeOctets(""), pdu}));
        // The security parameters travel as an octet string that contains an encoded sequence, so
        // the finished bytes are wrapped once more. The checks further down unwrap them in the
        // same two steps.
        return ber::Tagged(ber::kTagSequence,
                           ber::Concat({ber::EncodeInteger(3), global,
                                        ber::EncodeOctets(std::string(usm.begin(), usm.end())), scoped}));
    };
    const int32_t msgId = static_cast<int32_t>(probe->msgId);
    // As in the community test, each entry is wrong in one way, and each Report names an engine of
    // its own. The echoed probe has the right source and message id but is no Report.
    const struct {
        const char* what;
        int from;
        ber::Bytes datagram;
    } forged[] = {
        {"from another port", played.otherPort, report(msgId, "forged-1", 1, 1)},
        {"from another address", played.otherAddress, report(msgId, "forged-2", 1, 1)},
        {"another message id", played.agent, report(msgId + 1, "forged-3", 1, 1)},
        {"the probe itself", played.agent, *probeBytes},
    };
    for (const auto& f : forged) played.Send(f.from, f.datagram);
    for (int i = 0; i < 5; ++i) loop.Poll(20ms);
    // An accepted Report would make the loop send its authenticated request at once, so silence at
    // the agent shows that none was taken.
    EXPECT_FALSE(played.Receive(0)) << "a forged Report started the authenticated request";
    EXPECT_EQ(loop.Outstanding(), 1u);

    // Boots and time are values no default would give, so finding them in the next request proves
    // they came from this Report.
    played.Send(played.agent, report(msgId, engineId, 7, 12345));
    const auto getBytes = receive();
    ASSERT_TRUE(getBytes) << "no authenticated request after the Report";
    // msgSecurityParameters of the request: the engine and its clock.
    ber::Reader message(ber::Reader(*getBytes).Expect(ber::kTagSequence)->value);
    EXPECT_EQ(message.Integer(), 3);
    // Steps over the header; a Reader moves on with each element read, so the order of these calls
    // has to follow the message layout.
    message.Expect(ber::kTagSequence);
    const auto security = message.Expect(ber::kTagOctetString);
    ASSERT_TRUE(security);
    ber::Reader usm(ber::Reader(security->value).Expect(ber::kTagSequence)->value);
    const auto engine = usm.Expect(ber::kTagOctetString);
    ASSERT_TRUE(engine);
    EXPECT_EQ(std::string(engine->value.begin(), engine->value.end()), engineId);
    EXPECT_EQ(usm.Integer(), 7) << "engine boots";
    const auto time = usm.Integer();
    ASSERT_TRUE(time);
    // The loop advances the engine's clock by the time passed since the Report, so 12345 is the
    // lowest value allowed and 5 seconds of delay are tolerated.
    EXPECT_GE(*time, 12345) << "engine time";
    EXPECT_LE(*time, 12345 + 5);
    // Nobody will answer the authenticated request, and cancelling spares the test the 5 second
    // attempt.
    loop.Cancel();
}

TEST_F(GetLoopLab, Version3GetsWorkAndAWrongPasswordIsAnAuthenticationFailure) {
    LAB_REQUIRED();
    for (const std::string& address : {Printer().ipv4, Printer().ipv6}) {
        GetLoop right(V3Options(kPrinterUser, kPrinterUser.authPassword));
        // Credentials belong to a loop, not to a GET, so the wrong password needs a loop of its
        // own.
        GetLoop wrong(V3Options(kPrinterUser, "wrong-auth-secret"));
        Results results;
        right.Get(address, SnmpVersion::V3, kSysObjectId, results.Into("right"));
        wrong.Get(address, SnmpVersion::V3, kSysObjectId, results.Into("wrong"));
        // Polled in turn because both run on this thread; short waits keep one from holding up the
        // other's answers and timeouts.
        while (right.Outstanding() + wrong.Outstanding() > 0) {
            right.Poll(10ms);
            wrong.Poll(10ms);
        }
        EXPECT_EQ(results.byKey.at("right").value, kPrinterObjectId) << results.byKey.at("right").errorText;
        EXPECT_EQ(results.byKey.at("wrong").error, GetError::Authentication)
            << results.byKey.at("wrong").errorText;
        // The text is compared too, so that a wrong password is not mistaken for an agent that
        // does not answer.
        EXPECT_EQ(results.byKey.at("wrong").errorText, "authentication failed (wrong password or protocol)");
    }
}

// A real agent in every pairing of authentication and privacy protocol, over
// IPv4 and IPv6, all in one loop: each user's keys are its own, and AES-192
// and AES-256 keys are extended as the agent extends them.
TEST_F(GetLoopLab, Version3GetsWorkForEveryProtocolPairing) {
    LAB_REQUIRED();
    // One GetLoop per user, as the options hold a single user. They are held by pointer so that
    // they stay in place while the vector grows.
    std::vector<std::unique_ptr<GetLoop>> loops;
    Results results;
    const std::vector<lab::V3ProtocolUser> users = lab::EveryV3ProtocolUser();
    for (const lab::V3ProtocolUser& u : users) {
        GetLoopOptions options = V3Options(u.user, u.user.authPassword);
        // The level follows from the privacy protocol of the pairing and replaces the fixed one
        // V3Options sets.
        options.user.securityLevel = snmp::SecurityLevelForPrivacy(u.privCode);
        options.user.authProtocol = u.authCode;
        options.user.privProtocol = u.privCode;
        loops.push_back(std::make_unique<GetLoop>(options));
        for (const std::string& address : {Printer().ipv4, Printer().ipv6})
            loops.back()->Get(address, SnmpVersion::V3, kSysObjectId,
                              results.Into(u.user.name + " " + address));
    }
    // Ends only after a full round in which no loop had anything outstanding; a loop that still
    // had work at its turn causes another round.
    for (bool busy = true; busy;) {
        busy = false;
        for (auto& loop : loops) {
            if (loop->Outstanding() == 0) continue;
            loop->Poll(5ms);
            busy = true;
        }
    }
    for (const lab::V3ProtocolUser& u : users) {
        for (const std::string& address : {Printer().ipv4, Printer().ipv6}) {
            const GetResult& got = results.byKey.at(u.user.name + " " + address);
            EXPECT_EQ(got.value, kPrinterObjectId) << u.user.name << " " << address << ": " << got.errorText;
        }
    }
}

// Many devices, each with its own engine id: the passwords' keys are
// derived once for the loop and localised once per engine; the sessions
// stay within their bound and close once idle.
TEST_F(GetLoopLab, Version3FarmKeysOncePerLoopAndLocalisedOncePerEngine) {
    LAB_REQUIRED();
    GetLoop loop(V3Options(kFarmUser, kFarmUser.authPassword, 3, 1000));
    Results results;
    for (int i = 0; i < kV3FarmDevices; ++i) {
        const std::string address = V3Farm().DeviceIpv4(static_cast<size_t>(i));
        // The second GET goes out from the callback of the first, when the device's engine is
        // already known, so it must not cost another localisation.
        loop.Get(address, SnmpVersion::V3, kSysObjectId, [&, i, address](GetResult first) {
            results.byKey["oid " + std::to_string(i)] = first;
            loop.Get(address, SnmpVersion::V3, kDeviceNameOid, results.Into("name " + std::to_string(i)));
        });
    }
    size_t mostOpen = 0;
    // Polls by hand instead of through RunToEnd, to sample the number of open sessions after each
    // step.
    while (loop.Outstanding() > 0) {
        loop.Poll(50ms);
        mostOpen = std::max(mostOpen, loop.Stats().v3SessionsOpen);
    }
    for (int i = 0; i < kV3FarmDevices; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(results.byKey.at("oid " + n).ok()) << n << ": " << results.byKey.at("oid " + n).errorText;
        EXPECT_EQ(results.byKey.at("oid " + n).value, kFarmFamily + "." + std::to_string(i + 1));
        EXPECT_EQ(results.byKey.at("name " + n).value, "Secure " + n);
    }
    const snmp::GetLoopStats stats = loop.Stats();
    EXPECT_EQ(stats.keyDerivations, 2u);  // authentication and privacy password
    // Two passwords for each of 300 engines makes 600, although every device was asked twice.
    EXPECT_EQ(stats.keyLocalisations, 2u * kV3FarmDevices);
    EXPECT_LE(mostOpen, stats.v3SessionLimit);
    // Without this a limit of zero, with no session ever open, would satisfy the bound above.
    EXPECT_GT(stats.v3SessionLimit, 0u);

    // The same devices again: engine ids and keys are remembered.
    for (int i = 0; i < 20; ++i)
        loop.Get(V3Farm().DeviceIpv4(static_cast<size_t>(i)), SnmpVersion::V3, kSysName,
                 results.Into("again " + std::to_string(i)));
    RunToEnd(loop);
    // The SNMPv3 farm is set up without a model, and "Farm model" with the device's number is the
    // text expected then.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results.byKey.at("again " + std::to_string(i)).value, "Farm model " + std::to_string(i))
            << results.byKey.at("again " + std::to_string(i)).errorText;
    // Unchanged at 600 and 2 after 20 more GETs, so these were served from the remembered keys.
    EXPECT_EQ(loop.Stats().keyLocalisations, 2u * kV3FarmDevices);
    EXPECT_EQ(loop.Stats().keyDerivations, 2u);

    // Idle sessions close after an attempt period with nothing outstanding.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (loop.Stats().v3SessionsOpen > 0 && std::chrono::steady_clock::now() < until) {
        loop.Poll(100ms);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(loop.Stats().v3SessionsOpen, 0u);
}

TEST_F(GetLoopLab, CancelEndsEveryOutstandingGetWithStopped) {
    LAB_REQUIRED();
    // 5 tries of 600 ms last 3 seconds, so no GET can time out during the short polling before the
    // cancel.
    GetLoop loop(V3Options(kPrinterUser, kPrinterUser.authPassword, 5, 600));
    Results results;
    loop.Get(Silent().ipv4, SnmpVersion::V1, kSysObjectId, results.Into("v1 silent"));
    loop.Get(Silent().ipv4, SnmpVersion::V3, kSysObjectId, results.Into("v3 silent"));
    loop.Get(V1Farm().DeviceIpv4(kFarmDevices + 1), SnmpVersion::V1, kSysObjectId, results.Into("v1 nobody"));
    // Lets the first three GETs get under way. The fourth is added afterwards without a Poll, so
    // the cancel meets GETs in both states.
    for (int i = 0; i < 3; ++i) loop.Poll(20ms);
    // A callback may start a GET while the loop cancels; it ends as well.
    loop.Get(Silent().ipv6, SnmpVersion::V1, kSysObjectId, [&](GetResult result) {
        results.byKey["v6"] = result;
        loop.Get(Silent().ipv4, SnmpVersion::V3, kSysName, results.Into("from callback"));
    });
    loop.Cancel();
    // The cancel ends the four GETs it found and leaves the one started meanwhile, so a callback
    // that keeps starting GETs cannot make it run for ever. The second call ends that one.
    EXPECT_EQ(loop.Outstanding(), 1u);  // the one started from the callback
    loop.Cancel();
    EXPECT_EQ(loop.Outstanding(), 0u);
    for (const char* key : {"v1 silent", "v3 silent", "v1 nobody", "v6", "from callback"}) {
        EXPECT_EQ(results.byKey.at(key).error, GetError::Stopped) << key;
        // The callback for "v6" writes its result directly instead of through Into, so its count
        // is 0; operator[] supplies that zero where at() would throw.
        EXPECT_EQ(results.calls[key], std::string(key) == "v6" ? 0 : 1) << key;
    }
    EXPECT_EQ(loop.Stats().v3SessionsOpen, 0u);
    // The loop serves on after a cancel.
    loop.Get(Printer().ipv4, SnmpVersion::V1, kSysObjectId, results.Into("after"));
    RunToEnd(loop);
    EXPECT_EQ(results.byKey.at("after").value, kPrinterObjectId);
}

// Refused before any traffic, and the callback still comes from Poll.
TEST_F(GetLoopLab, RefusedAddressTextsAreNoAddress) {
    LAB_REQUIRED();
    const std::string v4 = Printer().ipv4;
    // Three kinds are refused: texts with a transport prefix or of another address family, host
    // names, and malformed addresses. The last include ports outside 1 to 65535 or with trailing
    // characters, an octet of 256, an unclosed bracket, an empty zone and a zone that looks like a
    // path.
    const std::string texts[] = {
        "",
        "tcp:" + v4,
        "udp:" + v4 + ":161",
        "udp6:[" + Printer().ipv6 + "]",
        "unix:/tmp/agent.sock",
        "00000000:ffffffffffff/36879",  // IPX
        "printer.example",
        v4 + "/0",
        v4 + "/65536",
        v4 + "/161x",
        "198.51.100.256",
        "[" + Printer().ipv6,
        Printer().ipv6 + "%",
        Printer().linkLocal + "%../x",
    };
    for (const SnmpVersion version : {SnmpVersion::V1, SnmpVersion::V2c, SnmpVersion::V3}) {
        GetLoop loop(V3Options(kPrinterUser, kPrinterUser.authPassword));
        Results results;
        for (const std::string& text : texts) loop.Get(text, version, kSysObjectId, results.Into(text));
        // The callback must not run inside Get, or callers would be re-entered while still
        // queueing.
        EXPECT_TRUE(results.calls.empty()) << "called from within Get";
        // One Poll without waiting has to deliver every refusal, since there is no answer or
        // timeout to wait for.
        loop.Poll(0ms);
        for (const std::string& text : texts) {
            // Checked first because at() on a missing key would throw and hide which text it was.
            ASSERT_TRUE(results.byKey.contains(text)) << "'" << text << "'";
            EXPECT_EQ(results.byKey.at(text).error, GetError::NoAddress) << "'" << text << "'";
        }
        EXPECT_EQ(loop.Outstanding(), 0u);
    }
}

}  // namespace
