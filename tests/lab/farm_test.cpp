// The device farm: what one device answers (no lab needed), and whole farms
// in the lab beside an ordinary agent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lab/farm_agent.h"
#include "lab/lab.h"
#include "lab_discover.h"
#include "support/temp_dir.h"

namespace {

namespace ber = snmp::ber;
using lab::farm::Identity;
using lab::farm::Responder;
using namespace std::chrono_literals;

// Must stay above kFamily, which is built from it: both are strings filled at start-up, in the
// order they are defined here.
const std::string kEnterprise = DISCOVERY_ENTERPRISE_ARC;
const std::string kFamily = kEnterprise + ".2.3.24";
constexpr const char* kSysObjectIdOid = "1.3.6.1.2.1.1.2.0";

// Has SNMPv3 off and keeps the default community "meadow" with SNMPv1 on, so tests that need
// another mode change a copy. The texts get the device number appended: device 7 is "Scanner 7",
// "Hall 7" and "Model 7".
Identity ScannerIdentity() {
    Identity identity;
    identity.enterprise = kEnterprise;
    identity.sysObjectId = kFamily;
    identity.name = "Scanner";
    identity.location = "Hall";
    identity.model = "Model";
    return identity;
}

// Gives the whole encoding, tag and length included, which is what ReadResponse keeps for names
// and values. The result of EncodeOid is dereferenced unchecked, so pass only valid dotted OIDs.
ber::Bytes Encoded(const std::string& oid) {
    return *ber::EncodeOid(oid);
}

ber::Bytes OctetsOf(const std::string& text) {
    return ber::EncodeOctets(text);
}

// A GET of several OIDs, which EncodeGetRequest (one OID) cannot build.
ber::Bytes GetRequest(int64_t version, const std::string& community, int32_t id,
                      const std::vector<std::string>& oids) {
    // Collects the encoded bindings one after another without a frame of their own; the SEQUENCE
    // around the whole list is added once, when the PDU is built. With no OIDs the list is empty
    // but still framed.
    ber::Bytes list;
    for (const std::string& oid : oids) {
        // A GET carries a NULL where the answer will have its value. The SNMPv1 error test later
        // looks for exactly these NULLs coming back.
        const ber::Bytes binding =
            ber::Tagged(ber::kTagSequence, ber::Concat({Encoded(oid), ber::Tagged(ber::kTagNull, {})}));
        list.insert(list.end(), binding.begin(), binding.end());
    }
    // The field order is fixed by the protocol: request id, error status, error index, bindings.
    // Both error fields are 0 in a request, and ReadResponse reads the same four fields back in
    // this order.
    const ber::Bytes pdu = ber::Tagged(
        ber::kTagGetRequest, ber::Concat({ber::EncodeInteger(id), ber::EncodeInteger(0),
                                          ber::EncodeInteger(0), ber::Tagged(ber::kTagSequence, list)}));
    return ber::Tagged(ber::kTagSequence,
                       ber::Concat({ber::EncodeInteger(version), ber::EncodeOctets(community), pdu}));
}

// A Response as a reader sees it: error fields and each binding's OID and
// value, both encoded whole.
struct Response {
    // -1 is the version of neither SNMPv1 (0) nor SNMPv2c (1) on the wire, so a Response that was
    // not filled in cannot pass for one of them.
    int64_t version = -1;
    std::string community;
    int64_t requestId = 0, errorStatus = 0, errorIndex = 0;
    // Tag and length are kept with the content, so a comparison also fails when a value has the
    // right bytes under the wrong type.
    std::vector<std::pair<ber::Bytes, ber::Bytes>> bindings;
};

// Checks the frame with ParseCommunityMessage, then walks the same bytes again with nested Readers
// to get at the error fields and bindings. The result owns copies of everything, so it may outlive
// `datagram`. A datagram that does not parse, or whose PDU is no Response, gives nullopt, which is
// why callers assert on the result before they dereference it.
std::optional<Response> ReadResponse(ber::ByteView datagram) {
    const auto message = ber::ParseCommunityMessage(datagram);
    if (!message || message->pduTag != ber::kTagResponse) return std::nullopt;
    Response response;
    response.version = message->version;
    response.community = std::string(message->community);
    ber::Reader outer(datagram);
    ber::Reader fields(outer.Next()->value);
    // Version and community were taken from `message` above, so both are only stepped over here;
    // the next field is the PDU. Dropping one of these two reads would open the wrong field as the
    // PDU.
    fields.Integer();
    fields.Next();
    ber::Reader pdu(fields.Next()->value);
    response.requestId = *pdu.Integer();
    response.errorStatus = *pdu.Integer();
    response.errorIndex = *pdu.Integer();
    ber::Reader list(pdu.Next()->value);
    // An empty binding list leaves `bindings` empty, so callers check the size before they index
    // it.
    while (!list.AtEnd()) {
        ber::Reader pair(list.Next()->value);
        const auto name = pair.Next();
        const auto value = pair.Next();
        // Puts the tag and length back around the content, which makes the pair comparable with
        // what Encoded, OctetsOf and ber::Tagged build.
        response.bindings.emplace_back(ber::Tagged(name->tag, name->value),
                                       ber::Tagged(value->tag, value->value));
    }
    return response;
}

// The encoded value of `oid` that device `index` answers.
ber::Bytes ExpectedValue(const Identity& identity, const std::string& oid, uint32_t index) {
    // The family OID is extended by the index plus one: device 0 answers kFamily.1 and device 299
    // answers kFamily.300.
    if (oid == kSysObjectIdOid) return Encoded(lab::farm::DeviceSysObjectId(identity, index));
    // The model is expected under two OIDs, the standard sysName object and one in the maker's
    // arc. The location below is paired in the same way.
    if (oid == "1.3.6.1.2.1.1.5.0" || oid == kEnterprise + ".2.3.50.1.2.3.1.3.1")
        return OctetsOf(lab::farm::DeviceModel(identity, index));
    if (oid == "1.3.6.1.2.1.1.6.0" || oid == kEnterprise + ".2.3.50.1.2.4.1.4.1.1")
        return OctetsOf(lab::farm::DeviceLocation(identity, index));
    // The name is expected both at the object itself and at the same OID with a further .1.
    if (oid == kEnterprise + ".2.3.50.1.2.3.1.2.1" || oid == kEnterprise + ".2.3.50.1.2.3.1.2.1.1")
        return OctetsOf(lab::farm::DeviceName(identity, index));
    // An encoded value has at least a tag and a length byte, so this empty result equals no real
    // answer and an OID not handled here makes the comparison fail.
    return {};
}

// The objects the library's identification reads, with the value texts
// they must carry.
struct ObjectCase {
    std::string oid;
    std::string text;  // of device 7 of ScannerIdentity(); empty for the sysObjectID
};

// The texts are written out instead of being taken from DeviceName and its siblings, so a mistake
// in those functions shows up in the test that compares with them. ExpectedValue calls the same
// functions and would follow such a mistake. The unicast lab test uses only the OIDs of this list.
std::vector<ObjectCase> IdentificationObjects() {
    return {{kSysObjectIdOid, ""},
            {kEnterprise + ".2.3.50.1.2.3.1.2.1", "Scanner 7"},
            {kEnterprise + ".2.3.50.1.2.3.1.2.1.1", "Scanner 7"},
            {"1.3.6.1.2.1.1.5.0", "Model 7"},
            {kEnterprise + ".2.3.50.1.2.4.1.4.1.1", "Hall 7"},
            {kEnterprise + ".2.3.50.1.2.3.1.3.1", "Model 7"},
            {"1.3.6.1.2.1.1.6.0", "Hall 7"}};
}

TEST(LabFarmAgent, AnswersEveryIdentificationObjectWithTheDevicesOwnValue) {
    const Responder responder(ScannerIdentity());
    const lab::farm::DeviceId device{7, 0xC6120008};
    for (const int64_t version : {ber::kWireVersion1, ber::kWireVersion2c}) {
        for (const ObjectCase& object : IdentificationObjects()) {
            SCOPED_TRACE(object.oid + " version " + std::to_string(version));
            const ber::Bytes answer =
                responder.Answer(GetRequest(version, "meadow", 4711, {object.oid}), device, 100);
            const auto response = ReadResponse(answer);
            // Has to be an ASSERT, since the checks below dereference the optional; the same goes
            // for the size check before bindings[0].
            ASSERT_TRUE(response);
            EXPECT_EQ(response->version, version);
            EXPECT_EQ(response->community, "meadow");
            EXPECT_EQ(response->requestId, 4711);
            EXPECT_EQ(response->errorStatus, 0);
            ASSERT_EQ(response->bindings.size(), 1u);
            EXPECT_EQ(response->bindings[0].first, Encoded(object.oid));
            // The sysObjectID is the one value that is an OID and not a string, marked by an empty
            // text. Device 7 answers the family with .8, its index plus one.
            EXPECT_EQ(response->bindings[0].second,
                      object.text.empty() ? Encoded(kFamily + ".8") : OctetsOf(object.text));
        }
    }
}

TEST(LabFarmAgent, UnknownObjectsAreAnsweredAsSnmpdAnswersThem) {
    const Responder responder(ScannerIdentity());
    const lab::farm::DeviceId device{3, 0xC6120004};
    // The unknown OID stands between two known ones, so the test sees both what comes before the
    // failing binding and what comes after it.
    const std::vector<std::string> oids = {kSysObjectIdOid, "1.3.6.1.2.1.99.0", "1.3.6.1.2.1.1.5.0"};

    // SNMPv1: noSuchName at the first unknown binding, the bindings as sent.
    const auto v1 =
        ReadResponse(responder.Answer(GetRequest(ber::kWireVersion1, "meadow", 9, oids), device, 0));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->errorStatus, 2);
    // The error index counts bindings from 1, so 2 is the unknown OID in the middle, at position 1
    // of the vector.
    EXPECT_EQ(v1->errorIndex, 2);
    ASSERT_EQ(v1->bindings.size(), 3u);
    // Even the two known objects keep the NULL of the request: in SNMPv1 one unknown name refuses
    // the whole GET, and no value is filled in.
    for (const auto& binding : v1->bindings) EXPECT_EQ(binding.second, ber::Tagged(ber::kTagNull, {}));

    // SNMPv2c: the known ones answered, noSuchObject for the other.
    const auto v2 =
        ReadResponse(responder.Answer(GetRequest(ber::kWireVersion2c, "meadow", 9, oids), device, 0));
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->errorStatus, 0);
    ASSERT_EQ(v2->bindings.size(), 3u);
    EXPECT_EQ(v2->bindings[0].second, Encoded(kFamily + ".4"));
    // Tag 0x80 with no content is the noSuchObject exception. It takes the place of the value in
    // its own binding, so the error status stays 0 and the neighbours are still answered.
    EXPECT_EQ(v2->bindings[1].second, ber::Tagged(0x80, {}));
    EXPECT_EQ(v2->bindings[2].second, OctetsOf("Model 3"));
}

TEST(LabFarmAgent, StaysSilentWhereSnmpdWould) {
    Identity withoutV3 = ScannerIdentity();
    Identity withoutCommunity = ScannerIdentity();
    // An empty community turns SNMPv1 and SNMPv2c answers off altogether; it does not mean that an
    // empty community is accepted.
    withoutCommunity.community.clear();
    Identity v2cOnly = ScannerIdentity();
    v2cOnly.v1 = false;
    const lab::farm::DeviceId device{0, 0xC6120001};
    // A request that an unchanged ScannerIdentity answers. Most cases below spoil one thing about
    // it or about the identity, so the silence can be traced to that one thing.
    const ber::Bytes good = GetRequest(ber::kWireVersion1, "meadow", 1, {kSysObjectIdOid});
    ber::Bytes trailing = good;
    // One zero byte after a complete message: the outer length no longer covers the whole
    // datagram, and the responder must refuse it even though the message in front is intact.
    trailing.push_back(0);
    const struct {
        const char* what;
        Identity identity;
        ber::Bytes request;
    } cases[] = {
        {"foreign community", withoutV3, GetRequest(ber::kWireVersion1, "public", 1, {kSysObjectIdOid})},
        {"no community configured", withoutCommunity, good},
        {"SNMPv1 to a device that answers SNMPv2c only", v2cOnly, good},
        {"SNMPv3 while v3 is off", withoutV3, ber::EncodeDiscoveryProbe(5, 6)},
        {"bytes after the message", withoutV3, trailing},
        {"cut short", withoutV3, ber::Bytes(good.begin(), good.end() - 3)},
        {"not SNMP", withoutV3, ber::Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        // A Responder takes its identity when it is built, so each case gets a fresh one. Silence
        // is an empty answer, not an error.
        EXPECT_TRUE(Responder(item.identity).Answer(item.request, device, 0).empty());
    }
    // The control: the same responder answers the good request, and the
    // SNMPv2c-only one answers it by SNMPv2c.
    EXPECT_FALSE(Responder(withoutV3).Answer(good, device, 0).empty());
    EXPECT_FALSE(Responder(v2cOnly)
                     .Answer(GetRequest(ber::kWireVersion2c, "meadow", 1, {kSysObjectIdOid}), device, 0)
                     .empty());
}

TEST(LabFarmAgent, V3ProbeGetsAReportWithTheDevicesOwnEngineId) {
    Identity identity = ScannerIdentity();
    identity.v3 = true;
    const Responder responder(identity);
    // The two numbers sit at different levels of the message: 77 is the message id, which
    // IsReportTo matches, and 78 is the request id of the PDU inside. Different values show that
    // the Report copies each to its own place.
    const ber::Bytes probe = ber::EncodeDiscoveryProbe(77, 78);
    std::set<std::string> engines;
    for (uint32_t index : {0u, 1u, 255u}) {
        // Indexes 0 and 255 lie on either side of an octet carry: 0xC6120001 + 255 is 0xC6120100,
        // or 198.18.1.0. An engine id made from the last octet alone would not hold up across such
        // a step.
        const lab::farm::DeviceId device{index, 0xC6120001 + index};
        const ber::Bytes answer = responder.Answer(probe, device, 500);
        // Asserted before the parsed report is dereferenced below; a silent or malformed answer
        // ends the test here.
        ASSERT_TRUE(ber::IsReportTo(answer, 77)) << index;
        const auto report = ber::ParseV3Message(answer);
        const ber::Bytes own = lab::farm::EngineId(identity, device.ipv4);
        EXPECT_EQ(report->authoritativeEngineId, std::string(own.begin(), own.end()));
        EXPECT_EQ(report->requestId, 78);
        engines.insert(std::string(report->authoritativeEngineId));
    }
    // The set drops duplicates, so three entries mean that no two of the devices share an engine
    // id.
    EXPECT_EQ(engines.size(), 3u);
}

// --- in the lab ----------------------------------------------------------

struct Datagram {
    std::string from;  // address text
    ber::Bytes bytes;
    // Taken when the datagram is read from the socket, on the same clock as the send time in the
    // latency test, so the two can be subtracted.
    std::chrono::steady_clock::time_point at;
};

// Gives the short form of inet_ntop, such as 2001:db8:ff:1::3e8. The tests compare this text
// directly with the addresses the lab reports, so both must be written the same way. Any family
// other than AF_INET is read as IPv6.
std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

// Sends `request` from the manager namespace (to 255.255.255.255 out of
// seg0 when `to` is empty, out of seg0 also to a multicast group) and collects answers until `expected`
// arrived or `limit` passed.
std::vector<Datagram> Exchange(const lab::Lab& lab, const std::string& to, const ber::Bytes& request,
                               size_t expected, std::chrono::milliseconds limit) {
    // Must come before the socket is opened and the interface is looked up: a socket belongs to
    // the network namespace it was created in, and seg0's interface has to be found there.
    lab::ScopedManagerNamespace inside(lab);
    // An empty `to` has no colon, so the broadcast goes through the IPv4 branch.
    const bool v6 = to.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. The same holds for the check of sendto.
    EXPECT_GE(fd, 0);
    // 8 << 20 is 8 MiB. One broadcast can bring thousands of answers almost at once, and those
    // that do not fit in the receive buffer before the loop reads them would be dropped by the
    // kernel and look like silent devices.
    const int big = 8 << 20, on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    // Zeroed so that the scope id of an IPv6 unicast target stays 0; only the multicast branch
    // sets one.
    sockaddr_storage target{};
    socklen_t length = 0;
    if (v6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(target);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(161);
        ::inet_pton(AF_INET6, to.c_str(), &address.sin6_addr);
        // A link-scope multicast goes out of seg0.
        if (IN6_IS_ADDR_MULTICAST(&address.sin6_addr))
            address.sin6_scope_id = ::if_nametoindex(lab.managerInterface(0).c_str());
        length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(target);
        address.sin_family = AF_INET;
        address.sin_port = htons(161);
        if (to.empty()) {
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            const std::string interface = lab.managerInterface(0);
            ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                         static_cast<socklen_t>(interface.size()));
            address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        } else {
            ::inet_pton(AF_INET, to.c_str(), &address.sin_addr);
        }
        length = sizeof address;
    }
    EXPECT_EQ(::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target), length),
              static_cast<ssize_t>(request.size()));
    std::vector<Datagram> answers;
    // One deadline for the whole exchange, not a timeout per answer: a steady trickle of answers
    // cannot stretch the wait beyond `limit`.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Returns as soon as `expected` answers are in and does not look for more. A test that expects
    // silence passes 1 and waits out the full limit; a test that wants to see surplus answers has
    // to ask for more than it expects.
    while (answers.size() < expected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast cuts off fractions, so less than a full millisecond left counts as 0 and ends
        // the loop instead of polling with a zero timeout.
        if (left.count() <= 0) break;
        pollfd readable{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to wait again.
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buffer[2048];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got > 0)
            answers.push_back(
                {AddressText(from), ber::Bytes(buffer, buffer + got), std::chrono::steady_clock::now()});
    }
    ::close(fd);
    return answers;
}

// Its OID lies under .2.3.14, outside the farm's .2.3.24 family, so an answer shows by its value
// whether it came from this agent or from a farm device.
lab::DeviceSetup OrdinaryAgent() {
    lab::DeviceSetup device;
    device.sysObjectId = kEnterprise + ".2.3.14.1";
    return device;
}

Identity IdentityOf(const lab::FarmSetup& farm) {
    Identity identity;
    identity.enterprise = kEnterprise;
    // An empty OID in the setup stands for the farm's default, which these tests take to be
    // kFamily. If that default changes, kFamily has to change with it, or each expected
    // sysObjectID will be wrong.
    identity.sysObjectId = farm.sysObjectId.empty() ? kFamily : farm.sysObjectId;
    identity.name = farm.name;
    identity.location = farm.location;
    identity.model = farm.model;
    return identity;
}

TEST(LabFarm, BroadcastGetsOneAnswerPerDeviceEachFromItsOwnAddress) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    layout.devices = {OrdinaryAgent()};
    lab::FarmSetup farmSetup;
    // More than one octet can number: device 299 has host number 300, which is 1.44 in the last
    // two octets (256 + 44).
    farmSetup.devices = 300;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);
    EXPECT_EQ(farm.devices, 300u);
    EXPECT_EQ(farm.DeviceIpv4(299), farm.lastIpv4);
    EXPECT_EQ(farm.DeviceIpv6(299), farm.lastIpv6);

    std::map<std::string, uint32_t> indexOf;
    for (uint32_t i = 0; i < 300; ++i) indexOf[farm.DeviceIpv4(i)] = i;
    const Identity identity = IdentityOf(farmSetup);
    // 301 is the 300 farm devices and the ordinary agent. The 5 s are an upper bound that is used
    // up only when an answer is missing.
    const std::vector<Datagram> answers = Exchange(
        lab, "", ber::EncodeGetRequest(ber::kWireVersion1, "meadow", 31337, kSysObjectIdOid), 301, 5s);
    std::set<std::string> senders;
    for (const Datagram& answer : answers) {
        senders.insert(answer.from);
        const auto response = ReadResponse(answer.bytes);
        ASSERT_TRUE(response) << answer.from;
        EXPECT_EQ(response->requestId, 31337);
        ASSERT_EQ(response->bindings.size(), 1u);
        // The agent is not in `indexOf`, so it is checked by its own OID and skipped before the
        // lookup.
        if (answer.from == lab.device(0).ipv4) {
            EXPECT_EQ(response->bindings[0].second, Encoded(kEnterprise + ".2.3.14.1"));
            continue;
        }
        // operator[] on the next line would add an unknown sender as device 0, so membership is
        // asserted first.
        ASSERT_TRUE(indexOf.contains(answer.from)) << answer.from;
        EXPECT_EQ(response->bindings[0].second,
                  ExpectedValue(identity, kSysObjectIdOid, indexOf[answer.from]))
            << answer.from;
    }
    EXPECT_EQ(answers.size(), 301u);
    // Exchange stops at 301 answers, so a device that answered twice would take the place of
    // another. Equal counts of answers and distinct senders rule that out.
    EXPECT_EQ(senders.size(), 301u);
    EXPECT_TRUE(senders.contains(lab.device(0).ipv4));

    const lab::FarmCounts counts = lab.FarmCounters(0);
    EXPECT_EQ(counts.broadcastRequests, 1u);
    // The ordinary agent answered too, but it is not part of the farm, so the farm counts 300 and
    // not 301.
    EXPECT_EQ(counts.broadcastAnswers, 300u);
    EXPECT_EQ(counts.broadcastLost, 0u);
    EXPECT_EQ(counts.unicastRequests, 0u);
    EXPECT_EQ(counts.sendFailed, 0u);
    EXPECT_EQ(counts.pending, 0u);
}

TEST(LabFarm, Ipv6MulticastGetsOneAnswerPerDeviceEachFromItsOwnAddress) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 300;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);
    std::map<std::string, uint32_t> indexOf;
    for (uint32_t i = 0; i < 300; ++i) indexOf[farm.DeviceIpv6(i)] = i;

    // ff02::1 is the all-nodes group of the link. Its scope is one link, so Exchange has to name
    // the interface for it.
    const auto answers =
        Exchange(lab, "ff02::1", GetRequest(ber::kWireVersion2c, "meadow", 12, {kSysObjectIdOid}), 300, 5s);
    std::set<std::string> senders;
    for (const Datagram& answer : answers) {
        ASSERT_TRUE(indexOf.contains(answer.from)) << answer.from;
        senders.insert(answer.from);
        const auto response = ReadResponse(answer.bytes);
        ASSERT_TRUE(response) << answer.from;
        EXPECT_EQ(response->bindings.at(0).second,
                  ExpectedValue(IdentityOf(farmSetup), kSysObjectIdOid, indexOf[answer.from]));
    }
    EXPECT_EQ(senders.size(), 300u);
    // A multicast request is counted with the broadcasts; there is no counter of its own for it.
    EXPECT_EQ(lab.FarmCounters(0).broadcastRequests, 1u);
}

TEST(LabFarm, UnicastGetsOfEachIdentificationObjectReturnTheDevicesValues) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 1000;
    // Texts other than the defaults, so the comparison also shows that the setup reaches the
    // running farm.
    farmSetup.name = "Unit";
    farmSetup.location = "Floor";
    farmSetup.model = "Kind";
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);
    const Identity identity = IdentityOf(farmSetup);

    size_t requests = 0;
    // The indexes are the first, the last and two around an octet carry. Their host numbers 1,
    // 255, 256 and 1000 end in 0.1, 0.255, 1.0 and 3.232, so 255 and 0 as a last octet are covered
    // as ordinary device addresses.
    for (const uint32_t index : {0u, 254u, 255u, 999u}) {
        for (const ObjectCase& object : IdentificationObjects()) {
            for (const std::string& address : {farm.DeviceIpv4(index), farm.DeviceIpv6(index)}) {
                SCOPED_TRACE(object.oid + " of device " + std::to_string(index) + " at " + address);
                const auto answers =
                    Exchange(lab, address, GetRequest(ber::kWireVersion1, "meadow", 5, {object.oid}), 1, 3s);
                // Reaches 4 devices x 7 objects x 2 addresses = 56 when the loops run through.
                ++requests;
                ASSERT_EQ(answers.size(), 1u);
                EXPECT_EQ(answers[0].from, address);
                const auto response = ReadResponse(answers[0].bytes);
                ASSERT_TRUE(response);
                ASSERT_EQ(response->bindings.size(), 1u);
                EXPECT_EQ(response->bindings[0].second, ExpectedValue(identity, object.oid, index));
            }
        }
    }
    // An address of the block that is no device's gets nothing.
    EXPECT_TRUE(Exchange(lab, farm.DeviceIpv4(1000),
                         GetRequest(ber::kWireVersion1, "meadow", 5, {kSysObjectIdOid}), 1, 500ms)
                    .empty());

    const lab::FarmCounts counts = lab.FarmCounters(0);
    EXPECT_EQ(counts.unicastRequests, requests);
    EXPECT_EQ(counts.unicastAnswers, requests);
    // This is the request to DeviceIpv4(1000), one past the last index 999. It is counted apart,
    // so the unicast counters still equal `requests`.
    EXPECT_EQ(counts.strayRequests, 1u);
    EXPECT_EQ(counts.broadcastRequests, 0u);
}

TEST(LabFarm, FullLossAnswersNothingAndCountsEveryDrop) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 50;
    farmSetup.lossPercent = 100;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);
    const ber::Bytes request = GetRequest(ber::kWireVersion1, "meadow", 8, {kSysObjectIdOid});

    // With `expected` at 1, a single answer ends the wait and fails the check; silence is believed
    // only after the whole second.
    EXPECT_TRUE(Exchange(lab, "", request, 1, 1s).empty());
    for (uint32_t index = 0; index < 5; ++index)
        EXPECT_TRUE(Exchange(lab, farm.DeviceIpv4(index), request, 1, 300ms).empty());

    const lab::FarmCounts counts = lab.FarmCounters(0);
    EXPECT_EQ(counts.broadcastRequests, 1u);
    // Loss is drawn per device and not per request: the one broadcast counts 50 lost answers,
    // while the five unicast requests count one each.
    EXPECT_EQ(counts.broadcastLost, 50u);
    EXPECT_EQ(counts.broadcastAnswers, 0u);
    EXPECT_EQ(counts.unicastRequests, 5u);
    EXPECT_EQ(counts.unicastLost, 5u);
    EXPECT_EQ(counts.unicastAnswers, 0u);
}

TEST(LabFarm, BroadcastOnlyDevicesAnswerTheSweepButNoRequestToTheirOwnAddress) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 40;
    farmSetup.extraArgs = {"--broadcast-only"};
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);
    const ber::Bytes request = GetRequest(ber::kWireVersion1, "meadow", 9, {kSysObjectIdOid});

    EXPECT_EQ(Exchange(lab, "", request, 40, 3s).size(), 40u);
    for (uint32_t index : {0u, 17u, 39u})
        EXPECT_TRUE(Exchange(lab, farm.DeviceIpv4(index), request, 1, 300ms).empty()) << index;

    const lab::FarmCounts counts = lab.FarmCounters(0);
    EXPECT_EQ(counts.broadcastAnswers, 40u);
    EXPECT_EQ(counts.unicastRequests, 3u);
    // A request to a device's own address that this mode leaves unanswered is counted as lost,
    // although no loss percentage is set.
    EXPECT_EQ(counts.unicastLost, 3u);
    EXPECT_EQ(counts.unicastAnswers, 0u);
}

TEST(LabFarm, PartialLossLeavesOutAboutItsShareAndCountsMatchTheAnswers) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 1000;
    farmSetup.lossPercent = 30;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);

    // About 700 answers come, so the 1000 asked for are not reached and Exchange listens for the
    // full 2 s. The counters are read after that, when the answers have had time to go out.
    const auto answers =
        Exchange(lab, "", GetRequest(ber::kWireVersion1, "meadow", 8, {kSysObjectIdOid}), 1000, 2s);
    const lab::FarmCounts counts = lab.FarmCounters(0);
    // Ties the farm's own count to what arrived, so an answer lost on the way or in the receive
    // buffer shows as a difference.
    EXPECT_EQ(counts.broadcastAnswers, answers.size());
    EXPECT_EQ(counts.broadcastAnswers + counts.broadcastLost, 1000u);
    // 30 % of 1000 draws: far outside 200..400 only with a broken draw.
    EXPECT_GT(counts.broadcastLost, 200u);
    // The spread of such a draw is about 14.5 (the root of 1000 x 0.3 x 0.7), so each bound lies
    // almost seven spreads from the mean of 300.
    EXPECT_LT(counts.broadcastLost, 400u);
}

TEST(LabFarm, AnswersAreSpreadOverTheLatencyAndAllArrive) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 400;
    farmSetup.maxLatencyMs = 600;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);

    // Taken before Exchange opens its socket, so the measured delays include that setup and can
    // only come out too long, not too short.
    const auto sent = std::chrono::steady_clock::now();
    const auto answers =
        Exchange(lab, "", GetRequest(ber::kWireVersion1, "meadow", 8, {kSysObjectIdOid}), 400, 5s);
    ASSERT_EQ(answers.size(), 400u);
    // 400 even draws over 600 ms: a quarter of them arrive after 450 ms and
    // hardly any before 10 ms, unless the latency was ignored.
    const auto late = std::count_if(answers.begin(), answers.end(),
                                    [&](const Datagram& answer) { return answer.at - sent > 450ms; });
    const auto early = std::count_if(answers.begin(), answers.end(),
                                     [&](const Datagram& answer) { return answer.at - sent < 10ms; });
    // About 100 late answers are expected (150 of 600 ms) and about 7 early ones (10 of 600 ms).
    // The limits of 50 and 40 leave room for chance and a slow machine, yet a farm that answered
    // at once would fail them.
    EXPECT_GT(late, 50);
    EXPECT_LT(early, 40);
}

TEST(LabFarm, V3BroadcastProbeGetsAReportFromEveryDeviceWithItsOwnEngineId) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 200;
    // Enough for Reports by itself: a discovery probe names no user, so the farm needs none here.
    farmSetup.v3 = true;
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);

    const auto answers = Exchange(lab, "", ber::EncodeDiscoveryProbe(4242, 99), 200, 3s);
    ASSERT_EQ(answers.size(), 200u);
    std::set<std::string> engines, senders;
    for (const Datagram& answer : answers) {
        // ParseV3Message is dereferenced on the next line without a check, so an answer that is no
        // Report to message 4242 has to end the test first.
        ASSERT_TRUE(ber::IsReportTo(answer.bytes, 4242)) << answer.from;
        engines.insert(std::string(ber::ParseV3Message(answer.bytes)->authoritativeEngineId));
        senders.insert(answer.from);
    }
    // Distinct engine ids and distinct senders are counted separately: devices sharing one engine
    // id would still pass the sender count.
    EXPECT_EQ(engines.size(), 200u);
    EXPECT_EQ(senders.size(), 200u);
}

// A link slower than the farm (a token bucket on its eth0) and the smallest
// send buffer the kernel allows: the buffer fills at once, and the answers
// must wait for room, not be lost.
TEST(LabFarm, AFullSendBufferHoldsAnswersBackInsteadOfDroppingThem) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 5000;
    farmSetup.extraArgs = {"--send-buffer", "1"};
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    // Runs tc inside the farm's own network namespace, which bears the farm's name, so the limit
    // sits on the sending side. At 20 Mbit/s a queue of 2 s holds about 5 MB, or 1000 bytes for
    // each of the 5000 answers, which keeps the shaper itself from dropping them.
    const testing_support::ProcessResult shaped = testing_support::RunProgram(
        lab::SystemProgram("ip"),
        {"netns", "exec", lab.farm(0).name, lab::SystemProgram("tc"), "qdisc", "add", "dev", "eth0", "root",
         "tbf", "rate", "20mbit", "burst", "32kbit", "latency", "2s"});
    // Without the shaper the buffer might never fill and the test would prove nothing, so a failed
    // tc ends it here.
    ASSERT_EQ(shaped.exitCode, 0) << shaped.err;

    const auto answers =
        Exchange(lab, "", GetRequest(ber::kWireVersion1, "meadow", 8, {kSysObjectIdOid}), 5000, 10s);
    const lab::FarmCounts counts = lab.FarmCounters(0);
    EXPECT_EQ(answers.size(), 5000u);
    EXPECT_EQ(counts.broadcastAnswers, 5000u);
    EXPECT_EQ(counts.sendFailed, 0u);
    // Shows that the case was really reached: at least one answer found the buffer full and was
    // sent later.
    EXPECT_GT(counts.sendDeferred, 0u);
}

// Two farms on two segments: blocks of their own that do not overlap, each
// reached through its own segment, and everything gone with the lab.
TEST(LabFarm, FarmsOnTwoSegmentsHaveBlocksOfTheirOwnAndGoWithTheLab) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    layout.segments = 2;
    lab::FarmSetup small, large;
    small.devices = 300;
    large.segment = 1;
    large.devices = 1000;
    large.name = "Large";
    layout.farms = {small, large};
    // Declared outside the inner block because the names are needed after the lab has been
    // destroyed at its end.
    std::vector<std::string> names;
    {
        const lab::Lab lab(layout);
        ASSERT_EQ(lab.farms().size(), 2u);
        const lab::Farm& first = lab.farm(0);
        const lab::Farm& second = lab.farm(1);
        EXPECT_EQ(first.block4, "198.18.0.0/23");
        EXPECT_EQ(first.firstIpv4, "198.18.0.1");
        EXPECT_EQ(first.lastIpv4, "198.18.1.44");
        EXPECT_EQ(second.block4, "198.18.4.0/22");
        EXPECT_EQ(second.firstIpv4, "198.18.4.1");
        // Host number 1000 is 3 x 256 + 232, so the last address is 198.18.(4 + 3).232. In IPv6
        // the same number is written in hex, 3e8.
        EXPECT_EQ(second.lastIpv4, "198.18.7.232");
        EXPECT_EQ(first.block6, "2001:db8:ff::/64");
        EXPECT_EQ(second.block6, "2001:db8:ff:1::/64");
        EXPECT_EQ(second.lastIpv6, "2001:db8:ff:1::3e8");
        EXPECT_EQ(second.segment, 1);
        names = {first.name, second.name};

        for (const std::string& address : {second.lastIpv4, second.lastIpv6}) {
            const auto answers = Exchange(
                lab, address,
                GetRequest(ber::kWireVersion2c, "meadow", 3, {kEnterprise + ".2.3.50.1.2.3.1.2.1"}), 1, 3s);
            ASSERT_EQ(answers.size(), 1u) << address;
            // Devices are numbered from 0, so the last of 1000 answers as "Large 999" although its
            // host number is 1000.
            EXPECT_EQ(ReadResponse(answers[0].bytes)->bindings.at(0).second, OctetsOf("Large 999"));
        }
        // The broadcast out of seg0 reaches the first farm only.
        EXPECT_EQ(Exchange(lab, "", GetRequest(ber::kWireVersion1, "meadow", 4, {kSysObjectIdOid}), 1300, 1s)
                      .size(),
                  300u);
    }
    // Named network namespaces appear as files in /run/netns, so a file still there means that the
    // farm was not taken down with the lab.
    for (const std::string& name : names) EXPECT_FALSE(std::filesystem::exists("/run/netns/" + name)) << name;
}

struct BadFarmCase {
    const char* what;
    lab::FarmSetup farm;
    // A part of the message is enough, as it is searched for in the text of the exception.
    const char* reason;  // in the error text
};

TEST(LabFarm, AFarmThatCannotStartFailsTheBringUpWithItsReason) {
    LAB_REQUIRED();
    lab::FarmSetup badOid, noDevices, tooMany;
    badOid.sysObjectId = "not.an.oid";
    noDevices.devices = 0;
    // Above 65534, the number of hosts in a /16 without its first and last address (65536 - 2).
    tooMany.devices = 70000;
    const BadFarmCase cases[] = {
        {"an OID that is none", badOid, "not an OID"},
        {"no devices", noDevices, "1..65534"},
        {"more devices than a farm holds", tooMany, "1..65534"},
    };
    for (const BadFarmCase& item : cases) {
        SCOPED_TRACE(item.what);
        lab::LabLayout layout;
        layout.farms = {item.farm};
        try {
            // The constructor has to throw. Reaching the line after it means that the bad farm was
            // accepted, and is reported as a failure.
            const lab::Lab lab(layout);
            ADD_FAILURE() << "the lab came up";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(item.reason), std::string::npos) << error.what();
        }
    }
}

struct FarmV3Case {
    // Must begin with "-l", the level, "-u" and the user, in that order: the failure text reads
    // the level from position 1 and the user from position 3.
    std::vector<std::string> options;
    bool answers;
};

// net-snmp's snmpget against farm devices: each device localizes its users'
// keys to its own engine id, and only the right keys at the user's level read.
TEST(LabFarm, V3UsersReadEachDeviceOnlyWithTheirKeysAndLevel) {
    LAB_REQUIRED();
    lab::LabLayout layout;
    lab::FarmSetup farmSetup;
    farmSetup.devices = 100;
    // The four users mix both authentication protocols with AES, DES and no privacy.
    farmSetup.users = {{"ash", "SHA", "ash-auth-secret", "AES", "ash-priv-secret"},
                       {"birch", "MD5", "birch-auth-secret", "", ""},
                       {"cedar", "SHA", "cedar-auth-secret", "DES", "cedar-priv-secret"},
                       {"dove", "MD5", "dove-auth-secret", "AES", "dove-priv-secret"}};
    layout.farms = {farmSetup};
    const lab::Lab lab(layout);
    const lab::Farm& farm = lab.farm(0);

    // After one good login per user come the refusals: a wrong authentication password, a wrong
    // privacy password, a level below the user's own, a level above it, an unknown user, and a
    // known user with no authentication at all.
    const std::vector<FarmV3Case> cases = {
        {{"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "ash-auth-secret", "-x", "AES", "-X",
          "ash-priv-secret"},
         true},
        {{"-l", "authNoPriv", "-u", "birch", "-a", "MD5", "-A", "birch-auth-secret"}, true},
        {{"-l", "authPriv", "-u", "cedar", "-a", "SHA", "-A", "cedar-auth-secret", "-x", "DES", "-X",
          "cedar-priv-secret"},
         true},
        {{"-l", "authPriv", "-u", "dove", "-a", "MD5", "-A", "dove-auth-secret", "-x", "AES", "-X",
          "dove-priv-secret"},
         true},
        {{"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "not-the-secret", "-x", "AES", "-X",
          "ash-priv-secret"},
         false},
        {{"-l", "authPriv", "-u", "ash", "-a", "SHA", "-A", "ash-auth-secret", "-x", "AES", "-X",
          "not-the-secret"},
         false},
        {{"-l", "authNoPriv", "-u", "ash", "-a", "SHA", "-A", "ash-auth-secret"}, false},
        {{"-l", "authPriv", "-u", "birch", "-a", "MD5", "-A", "birch-auth-secret", "-x", "AES", "-X",
          "birch-auth-secret"},
         false},
        {{"-l", "authNoPriv", "-u", "elm", "-a", "MD5", "-A", "elm-auth-secret"}, false},
        {{"-l", "noAuthNoPriv", "-u", "ash"}, false},
    };
    for (const uint32_t index : {0u, 99u}) {
        for (const FarmV3Case& item : cases) {
            // No retries and a 2 s timeout keep the refused cases short. -On and -Oqv make snmpget
            // print the bare numeric value, so the output can be compared whole.
            std::vector<std::string> args = {"-v3", "-t", "2", "-r", "0", "-On", "-Oqv"};
            args.insert(args.end(), item.options.begin(), item.options.end());
            args.insert(args.end(), {farm.DeviceIpv4(index), kSysObjectIdOid});
            const testing_support::ProcessResult result =
                lab.RunInManager(lab::SystemProgram("snmpget"), args);
            const std::string what =
                "device " + std::to_string(index) + " user " + item.options[3] + " " + item.options[1];
            if (item.answers) {
                EXPECT_EQ(result.exitCode, 0) << what << ": " << result.err;
                // The second device, index 99, has to print the family OID with .100, a leading
                // dot and a newline.
                EXPECT_EQ(result.out, "." + kFamily + "." + std::to_string(index + 1) + "\n") << what;
            } else {
                EXPECT_NE(result.exitCode, 0) << what << " answered: " << result.out;
            }
        }
    }
}

// The farm's devices are in the manager's subnet as discovery sees it, and
// so is the agent beside them; each device is listed once, whether it
// answers both community versions (and so both broadcasts) or SNMPv2c only.
// SNMPv1 is broadcast with its two resends in each window; SNMPv2c once in
// the dummy window, and in the actual one with resends only when the dummy
// window heard a device answer it alone.
TEST(LabFarm, DiscoverListsEveryDeviceOfAFarmAndTheAgentBesideIt) {
    LAB_REQUIRED();
    const struct {
        const char* what;
        bool v2cOnly;
        // The terms are SNMPv1 and SNMPv2c in the dummy window, then both again in the actual one:
        // 8 in all when SNMPv1 is answered. For the SNMPv2c-only farm the last term is 3, which
        // makes 10.
        uint64_t broadcasts;  // the farm received
    } cases[] = {{"SNMPv1 and SNMPv2c", false, 3 + 1 + 3 + 1}, {"SNMPv2c only", true, 3 + 1 + 3 + 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and declared before the lab, so the directory is still there
        // while the discovery runs and while the lab is taken down.
        testing_support::TempDir stores;
        bench::UseOwnStores(stores);
        lab::LabLayout layout;
        layout.devices = {OrdinaryAgent()};
        lab::FarmSetup farmSetup;
        farmSetup.devices = 500;
        farmSetup.maxLatencyMs = 100;
        farmSetup.v2cOnly = c.v2cOnly;
        layout.farms = {farmSetup};
        const lab::Lab lab(layout);
        const lab::Farm& farm = lab.farm(0);

        const bench::DiscoverRun run = bench::RunDiscoverInLab(lab);
        ASSERT_TRUE(run.ran);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Listed(), 501u);
        // A row is "name, address, version, location, model", tab-separated.
        std::vector<std::string> missing;
        const Identity identity = IdentityOf(farmSetup);
        for (uint32_t index = 0; index < 500; ++index) {
            // The whole row is matched, so a device with one wrong column counts as missing. The
            // version column reads V1/V2 in both cases, also for the farm that answers SNMPv2c
            // only.
            const std::string row = lab::farm::DeviceName(identity, index) + "\t" + farm.DeviceIpv4(index) +
                                    "\tV1/V2\t" + lab::farm::DeviceLocation(identity, index) + "\t" +
                                    lab::farm::DeviceModel(identity, index) + "\n";
            if (run.listing.find(row) == std::string::npos) missing.push_back(row);
        }
        // missing.front() is valid here because gtest evaluates the streamed text only when the
        // check fails, and then the vector has at least one row.
        EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first: " << missing.front()
                                     << "listing:\n"
                                     << run.listing.substr(0, 400);
        EXPECT_NE(run.listing.find("\t" + lab.device(0).ipv4 + "\t"), std::string::npos);
        EXPECT_EQ(lab.FarmCounters(0).broadcastRequests, c.broadcasts);
    }
}

}  // namespace
