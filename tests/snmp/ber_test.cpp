// The BER reader must accept the answers agents send and refuse everything
// that is not exactly such an answer, without reading past the datagram.
#include "snmp/ber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using snmp::ber::Bytes;
using snmp::ber::ByteView;
namespace ber = snmp::ber;

// --- A tiny independent builder for test messages ---------------------------

Bytes Length(size_t n, int longFormOctets = 0) {
    // Lengths up to 127 fit in one octet. A nonzero longFormOctets skips this branch, so even a
    // small length can be written in the long form.
    if (longFormOctets == 0 && n < 0x80) return {static_cast<uint8_t>(n)};
    int octets = longFormOctets;
    // Counts the octets that n needs. Zero has already left through the short form, so the count
    // here is at least one.
    if (octets == 0)
        for (size_t rest = n; rest != 0; rest >>= 8) ++octets;
    // The first octet carries the count with its top bit set and the length follows with the high
    // octet first: 300 becomes 82 01 2C. A forced count larger than needed pads with zeros, so
    // Length(5, 2) gives 82 00 05.
    Bytes out{static_cast<uint8_t>(0x80 | octets)};
    for (int i = octets - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return out;
}

// The parts must be complete encodings or raw content bytes; they are joined first because the
// length has to be known before it is written. longFormOctets affects the length of this element
// only, not the lengths already inside the parts.
Bytes Tlv(uint8_t tag, const std::vector<Bytes>& parts, int longFormOctets = 0) {
    Bytes content;
    for (const Bytes& part : parts) content.insert(content.end(), part.begin(), part.end());
    Bytes out{tag};
    const Bytes length = Length(content.size(), longFormOctets);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Minimal two's complement, written out by hand.
Bytes Int(int64_t value) {
    Bytes content;
    bool started = false;
    for (int shift = 56; shift >= 0; shift -= 8) {
        const auto b = static_cast<uint8_t>(value >> shift);
        const auto next = shift > 0 ? static_cast<uint8_t>(value >> (shift - 8)) : 0;
        // Skips a leading byte that only repeats the sign: 00 before a byte with a clear top bit,
        // or FF before one with a set top bit. So 128 keeps its zero as 00 80, which alone as 80
        // would read as -128, and -129 becomes FF 7F. The last byte is exempt, so that 0 still
        // gets one content byte.
        if (!started && shift > 0 && ((b == 0 && !(next & 0x80)) || (b == 0xFF && (next & 0x80)))) continue;
        started = true;
        content.push_back(b);
    }
    return Tlv(0x02, {content});
}

Bytes Str(const std::string& text) {
    return Tlv(0x04, {Bytes(text.begin(), text.end())});
}
Bytes Raw(std::initializer_list<uint8_t> bytes) {
    return Bytes(bytes);
}

// sysObjectID.0 = 1.3.6.1.4.1.32473.1
const Bytes kSysObjectIdOid = Tlv(0x06, {Raw({0x2B, 6, 1, 2, 1, 1, 2, 0})});
// 2B packs the first two arcs as 1 * 40 + 3. The arc 32473 takes three base-128 groups, 1, 125 and
// 89 (16384 + 16000 + 89), and all but the last carry the top bit: 81 FD 59.
const Bytes kEnterpriseOidValue = Tlv(0x06, {Raw({0x2B, 6, 1, 4, 1, 0x81, 0xFD, 0x59, 1})});

// The name is fixed, so tests vary only the value, which must be passed as a complete element with
// its own tag and length.
Bytes Varbind(const Bytes& value) {
    return Tlv(0x30, {kSysObjectIdOid, value});
}

// The error index is fixed at 0. A forced long form applies to the PDU and its binding list, while
// the integers and the bindings passed in keep the lengths they were built with.
Bytes Pdu(uint8_t tag, int64_t requestId, int64_t errorStatus, const std::vector<Bytes>& varbinds,
          int longFormOctets = 0) {
    return Tlv(tag, {Int(requestId), Int(errorStatus), Int(0), Tlv(0x30, varbinds, longFormOctets)},
               longFormOctets);
}

// Nothing here ties the version to the PDU, so callers can build combinations that the reader has
// to refuse, such as version 2.
Bytes CommunityMessage(int64_t version, const std::string& community, const Bytes& pdu,
                       int longFormOctets = 0) {
    return Tlv(0x30, {Int(version), Str(community), pdu}, longFormOctets);
}

Bytes Response(int64_t requestId, const std::string& community = "meadow", int64_t version = 0) {
    return CommunityMessage(version, community, Pdu(0xA2, requestId, 0, {Varbind(kEnterpriseOidValue)}));
}

// An SNMPv3 message as an agent answers an engine-discovery probe.
Bytes V3Message(int64_t msgId, uint8_t flags, uint8_t pduTag, int64_t requestId, int64_t securityModel = 3) {
    // The explicit count of 9 is needed because the second byte of the engine id is zero and would
    // end a plain C string. The finished SEQUENCE is later wrapped in an OCTET STRING, since
    // SNMPv3 carries its security parameters as an encoding inside a string.
    const Bytes usm = Tlv(0x30, {Str(std::string("\x80\x00\x1f\x88\x04lab7", 9)), Int(3), Int(1234), Str(""),
                                 Str(""), Str("")});
    // usmStatsUnknownEngineIDs.0 = Counter32 1
    const Bytes counter = Tlv(0x41, {Raw({1})});
    const Bytes reportBinding = Tlv(0x30, {Tlv(0x06, {Raw({0x2B, 6, 1, 6, 3, 15, 1, 1, 4, 0})}), counter});
    const Bytes pdu = Tlv(pduTag, {Int(requestId), Int(0), Int(0), Tlv(0x30, {reportBinding})});
    return Tlv(0x30,
               {Int(3), Tlv(0x30, {Int(msgId), Int(65507), Tlv(0x04, {Bytes{flags}}), Int(securityModel)}),
                Tlv(0x04, {usm}), Tlv(0x30, {Str("\x80\x00\x1f\x88\x04lab7"), Str(""), pdu})});
}

ByteView View(const Bytes& bytes) {
    return ByteView(bytes.data(), bytes.size());
}

// --- Well-formed answers ----------------------------------------------------

struct CommunityCase {
    const char* name;
    Bytes datagram;
    int64_t version;
    int32_t requestId;
    bool answersGet;  // an answer to a GET with version 0/1, "meadow", requestId
};

// Every entry must parse, including those that are no answer. AllWellFormed() takes its messages
// from here too, so a case added here is also cut short and extended by the truncation tests.
std::vector<CommunityCase> CommunityCases() {
    return {
        {"v1 response", Response(0x1234), 0, 0x1234, true},
        {"v2c response", Response(77, "meadow", 1), 1, 77, true},
        {"largest request id", Response(0x7FFFFFFF), 0, 0x7FFFFFFF, true},
        {"noSuchName error still answers",
         CommunityMessage(0, "meadow", Pdu(0xA2, 5, 2, {Varbind(Tlv(0x05, {}))})), 0, 5, true},
        {"long-form lengths",
         CommunityMessage(0, "meadow", Pdu(0xA2, 9, 0, {Varbind(kEnterpriseOidValue)}, 2), 2), 0, 9, true},
        {"several bindings",
         CommunityMessage(0, "meadow",
                          Pdu(0xA2, 6, 0, {Varbind(Int(1)), Varbind(Str("x")), Varbind(Tlv(0x05, {}))})),
         0, 6, true},
        {"empty binding list", CommunityMessage(0, "meadow", Pdu(0xA2, 8, 0, {})), 0, 8, true},
        {"a GET request is no answer",
         CommunityMessage(0, "meadow", Pdu(0xA0, 10, 0, {Varbind(Tlv(0x05, {}))})), 0, 10, false},
        {"a SET request is no answer", CommunityMessage(0, "meadow", Pdu(0xA3, 11, 0, {Varbind(Int(1))})), 0,
         11, false},
        {"other community", Response(12, "public"), 0, 12, false},
    };
}

TEST(BerCommunityMessage, WellFormedMessagesParseAndOnlyResponsesAnswer) {
    for (const CommunityCase& c : CommunityCases()) {
        SCOPED_TRACE(c.name);
        const auto message = ber::ParseCommunityMessage(View(c.datagram));
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->version, c.version);
        EXPECT_EQ(message->requestId, c.requestId);
        // The community asked for is always "meadow", so the "public" case parses and yet must not
        // count as an answer.
        EXPECT_EQ(ber::IsResponseTo(View(c.datagram), c.version, "meadow", c.requestId), c.answersGet);
        // The same message never answers another request id or version.
        EXPECT_FALSE(ber::IsResponseTo(View(c.datagram), c.version, "meadow", c.requestId - 1));
        // Swaps 0 and 1, so the version asked for is a valid one and differs from the message's in
        // nothing else.
        EXPECT_FALSE(ber::IsResponseTo(View(c.datagram), c.version == 0 ? 1 : 0, "meadow", c.requestId));
    }
}

TEST(BerV3Message, ReportsToOurMessageIdAnswerTheProbe) {
    struct Case {
        const char* name;
        Bytes datagram;
        bool answersProbe42;
    } cases[] = {
        {"report", V3Message(42, 0x00, 0xA8, 1), true},
        {"response", V3Message(42, 0x00, 0xA2, 1), true},
        {"report to another message", V3Message(43, 0x00, 0xA8, 1), false},
        {"request, not an answer", V3Message(42, 0x04, 0xA0, 1), false},
        {"encrypted scoped PDU flag", V3Message(42, 0x03, 0xA8, 1), false},
        {"other security model", V3Message(42, 0x00, 0xA8, 1, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases carry request id 1, so a match with 42 can come only from the message id.
        EXPECT_EQ(ber::IsReportTo(View(c.datagram), 42), c.answersProbe42);
    }
    const auto parsed = ber::ParseV3Message(View(V3Message(42, 0x00, 0xA8, 7)));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->msgId, 42);
    EXPECT_EQ(parsed->requestId, 7);
    EXPECT_EQ(parsed->authoritativeEngineId, std::string_view("\x80\x00\x1f\x88\x04lab7", 9));
    // A community message is not an SNMPv3 message and the other way round.
    EXPECT_FALSE(ber::IsReportTo(View(Response(42)), 42));
    EXPECT_FALSE(ber::ParseCommunityMessage(View(V3Message(42, 0, 0xA8, 42))).has_value());
}

// --- Truncation and corruption ----------------------------------------------

std::vector<Bytes> AllWellFormed() {
    std::vector<Bytes> all;
    for (const CommunityCase& c : CommunityCases()) all.push_back(c.datagram);
    // The community cases never reach the success path of the SNMPv3 parser, so one report is
    // added to cover it.
    all.push_back(V3Message(42, 0x00, 0xA8, 1));
    return all;
}

// Expecting false here demands a refusal from both parsers at once; expecting true shows only that
// one of them accepts.
bool ParsesAsAnything(const Bytes& datagram) {
    return ber::ParseCommunityMessage(View(datagram)).has_value() ||
           ber::ParseV3Message(View(datagram)).has_value();
}

TEST(BerTruncation, EveryShorterPrefixIsRefused) {
    for (const Bytes& whole : AllWellFormed()) {
        // Without this check a message that never parsed would make every refusal below pass for
        // the wrong reason.
        ASSERT_TRUE(ParsesAsAnything(whole));
        for (size_t length = 0; length < whole.size(); ++length) {
            // A copy of exactly `length` bytes, so that a read past the end is
            // a read past the allocation (and visible to sanitizers).
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
            EXPECT_FALSE(ParsesAsAnything(prefix)) << "prefix of " << length << " of " << whole.size();
        }
    }
}

TEST(BerTruncation, TrailingBytesAfterTheMessageAreRefused) {
    // Iterates by value because each message is altered in the loop.
    for (Bytes whole : AllWellFormed()) {
        // The outer length is left as it was, so the added byte lies behind the message and not
        // inside it.
        whole.push_back(0x00);
        EXPECT_FALSE(ParsesAsAnything(whole));
        // Replaces the extra byte, so there is still just one. Unlike 00, 30 is the tag that could
        // begin another SEQUENCE.
        whole.back() = 0x30;
        EXPECT_FALSE(ParsesAsAnything(whole));
    }
}

TEST(BerCorruption, WrongTagsAndLengthsAreRefused) {
    // The content is 48 bytes long, so the outer length is a single octet and the edits below can
    // use fixed offsets: 0 is the outer tag, 1 its length, 2 the version's tag and 3 the version's
    // length. A content of 128 bytes or more would shift them.
    const Bytes good = Response(300);
    // Shows that the undamaged message is accepted, so the refusals of its edited copies come from
    // the edits.
    ASSERT_TRUE(ber::IsResponseTo(View(good), 0, "meadow", 300));
    struct Case {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"outer SET instead of SEQUENCE", [&] {
             Bytes b = good;
             b[0] = 0x31;
             return b;
         }()},
        {"version as octet string", [&] {
             Bytes b = good;
             b[2] = 0x04;
             return b;
         }()},
        {"community as integer", Tlv(0x30, {Int(0), Int(5), Pdu(0xA2, 300, 0, {})})},
        {"SNMPv1 trap PDU", CommunityMessage(0, "meadow", Pdu(0xA4, 300, 0, {}))},
        {"unknown PDU tag", CommunityMessage(0, "meadow", Pdu(0xA9, 300, 0, {}))},
        {"request id as octet string",
         CommunityMessage(0, "meadow", Tlv(0xA2, {Str("1"), Int(0), Int(0), Tlv(0x30, {})}))},
        {"missing error index", CommunityMessage(0, "meadow", Tlv(0xA2, {Int(300), Int(0), Tlv(0x30, {})}))},
        {"extra element in PDU",
         CommunityMessage(0, "meadow", Tlv(0xA2, {Int(300), Int(0), Int(0), Tlv(0x30, {}), Int(1)}))},
        {"binding without value", CommunityMessage(0, "meadow", Pdu(0xA2, 300, 0, {Tlv(0x30, {kSysObjectIdOid})}))},
        {"binding name not an OID", CommunityMessage(0, "meadow", Pdu(0xA2, 300, 0, {Tlv(0x30, {Int(1), Int(1)})}))},
        {"binding name empty OID",
         CommunityMessage(0, "meadow", Pdu(0xA2, 300, 0, {Tlv(0x30, {Tlv(0x06, {}), Int(1)})}))},
        {"binding not a sequence", CommunityMessage(0, "meadow", Pdu(0xA2, 300, 0, {Int(1)}))},
        {"version 2 (no such)", CommunityMessage(2, "meadow", Pdu(0xA2, 300, 0, {}))},
        {"empty integer", CommunityMessage(0, "meadow", Tlv(0xA2, {Tlv(0x02, {}), Int(0), Int(0), Tlv(0x30, {})}))},
        {"nine-byte integer",
         CommunityMessage(0, "meadow",
                          Tlv(0xA2, {Tlv(0x02, {Raw({0, 0, 0, 0, 0, 0, 0, 0x01, 0x2C})}), Int(0), Int(0),
                                     Tlv(0x30, {})}))},
        {"indefinite length", Raw({0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00})},
        {"five length octets", Raw({0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00})},
        {"high tag number form", Raw({0x3F, 0x01, 0x03, 0x02, 0x01, 0x00})},
        {"length one too long", [&] {
             Bytes b = good;
             // Claims 49 bytes of content where 48 follow.
             ++b[1];
             return b;
         }()},
        {"inner length one too long", [&] {
             Bytes b = good;
             // The version then swallows the community's tag 04. What follows would read as tag 06
             // with the length 6D, the letter m: 109 bytes where only 42 are left.
             ++b[3];  // the version INTEGER claims two bytes
             return b;
         }()},
        {"empty datagram", Bytes{}},
        {"single byte", Raw({0x30})},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 's', 'n', 'm', 'p'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that carry a readable request id use 300, so a refusal cannot be put down to
        // an id that does not match.
        EXPECT_FALSE(ber::IsResponseTo(View(c.datagram), 0, "meadow", 300));
        EXPECT_FALSE(ber::IsReportTo(View(c.datagram), 300));
    }
}

TEST(BerCorruption, HugeClaimedLengthsAreRefusedWithoutReadingOrAllocating) {
    // Lengths up to 4 GiB claimed by a few bytes: each must be refused by
    // comparing with what is there (a read or an allocation of that size
    // would crash or be seen by the sanitizers).
    const std::vector<Bytes> cases = {
        Raw({0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x00}),
        Raw({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}),
        Raw({0x30, 0x83, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00}),
        Raw({0x30, 0x0B, 0x02, 0x01, 0x00, 0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}),
        Raw({0x30, 0x09, 0x02, 0x84, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
    };
    for (const Bytes& datagram : cases) {
        EXPECT_FALSE(ParsesAsAnything(datagram));
        EXPECT_FALSE(ber::IsWellFormed(View(datagram)));
        ber::Reader reader(View(datagram));
        const auto first = reader.Next();
        // In the last two cases the outer length is correct and only an inner one is false, so the
        // reader may rightly return the outer element. What must hold is that its value is no
        // larger than the datagram.
        if (first) {
            EXPECT_LE(first->value.size(), datagram.size());
        }
    }
}

TEST(BerNesting, DepthIsBoundedAndDeepNestingIsRefusedWithoutRecursingFurther) {
    // A nest of SEQUENCEs `depth` levels deep around an empty one, every
    // length in the four-byte long form.
    auto nest = [](int depth) {
        Bytes out;
        // Each level is one tag, one length-form octet and four length octets.
        out.reserve(static_cast<size_t>(depth) * 6);
        for (int level = 0; level < depth; ++level) {
            // Bytes enclosed by this level: for a depth of 3 the lengths are 12, 6 and 0. Only
            // headers are written, since each level contains nothing but the next.
            const auto inner = static_cast<uint32_t>((depth - level - 1) * 6);
            out.insert(out.end(),
                       {0x30, 0x84, static_cast<uint8_t>(inner >> 24), static_cast<uint8_t>(inner >> 16),
                        static_cast<uint8_t>(inner >> 8), static_cast<uint8_t>(inner)});
        }
        return out;
    };
    EXPECT_TRUE(ber::IsWellFormed(View(nest(ber::kMaxDepth))));
    EXPECT_FALSE(ber::IsWellFormed(View(nest(ber::kMaxDepth + 1))));
    // 600,000 bytes with correct lengths throughout, so only the depth limit can refuse it.
    // Recursing once for each level could exhaust the stack.
    EXPECT_FALSE(ber::IsWellFormed(View(nest(100000))));

    // Inside a message: a binding value that nests too deeply spoils it.
    const Bytes deepValue = nest(ber::kMaxDepth);
    const Bytes message = CommunityMessage(0, "meadow", Pdu(0xA2, 4, 0, {Varbind(deepValue)}));
    EXPECT_FALSE(ber::IsResponseTo(View(message), 0, "meadow", 4));
    // The control for the check above: a shallow nest in the same place is accepted, so the
    // refusal is due to depth and not to a SEQUENCE as value.
    const Bytes shallowValue = nest(2);
    EXPECT_TRUE(ber::IsResponseTo(
        View(CommunityMessage(0, "meadow", Pdu(0xA2, 4, 0, {Varbind(shallowValue)}))), 0, "meadow", 4));
}

TEST(BerInteger, SignedValuesOfOneToEightBytes) {
    struct Case {
        Bytes content;
        // nullopt means that the content must be refused, which is distinct from a decoded 0.
        std::optional<int64_t> value;
    } cases[] = {
        {Raw({0x00}), 0},
        {Raw({0x7F}), 127},
        {Raw({0x80}), -128},
        {Raw({0x00, 0x80}), 128},
        {Raw({0xFF, 0x7F}), -129},
        {Raw({0x7F, 0xFF, 0xFF, 0xFF}), 0x7FFFFFFF},
        {Raw({0x00, 0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFLL},
        {Raw({0x80, 0, 0, 0, 0, 0, 0, 0}), INT64_MIN},
        {Raw({}), std::nullopt},
        {Raw({1, 2, 3, 4, 5, 6, 7, 8, 9}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ber::DecodeInteger(View(c.content)), c.value);
}

// --- Requests ---------------------------------------------------------------

TEST(BerRequests, GetRequestCarriesVersionCommunityIdAndTheOid) {
    struct Case {
        int64_t version;
        std::string community;
        int32_t requestId;
    } cases[] = {{0, "meadow", 1},
                 {1, "other community", 0x7FFFFFFF},
                 {0, "", 128},
                 {0, std::string(200, 'c'), 65536}};
    for (const Case& c : cases) {
        // The cases reach the edges of the encoding: id 128 needs a leading zero byte, 65536 takes
        // three bytes, and the community of 200 characters forces long-form lengths on itself and
        // on the message around it.
        const Bytes request = ber::EncodeGetRequest(c.version, c.community, c.requestId, "1.3.6.1.2.1.1.2.0");
        const auto parsed = ber::ParseCommunityMessage(View(request));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->version, c.version);
        EXPECT_EQ(parsed->community, c.community);
        EXPECT_EQ(parsed->pduTag, ber::kTagGetRequest);
        EXPECT_EQ(parsed->requestId, c.requestId);
        // The binding is sysObjectID.0 with a NULL value, in the standard
        // encoding of that OID.
        const Bytes expectedBinding = Tlv(0x30, {kSysObjectIdOid, Tlv(0x05, {})});
        // Searched for rather than compared at an offset, because its position shifts with the
        // lengths of the community and the request id.
        EXPECT_NE(std::search(request.begin(), request.end(), expectedBinding.begin(), expectedBinding.end()),
                  request.end());
        // A request never answers itself.
        EXPECT_FALSE(ber::IsResponseTo(View(request), c.version, c.community, c.requestId));
    }
}

TEST(BerRequests, OidTextMustBeNumericAndDotted) {
    // Refusal shows as an empty result. The first two arcs share one number, so "1" alone is too
    // short; the first arc ends at 2, and below 2 the second ends at 39, which rules out "3.1.2"
    // and "1.40.1". 4294967296 is one more than 32 bits hold.
    for (const char* bad :
         {"", ".", "1", "1.3.", "1..3", "1.3.a", "3.1.2", "1.40.1", "1.3.6.4294967296", "1.3 .6"})
        EXPECT_TRUE(ber::EncodeGetRequest(0, "meadow", 1, bad).empty()) << bad;
    // One leading dot is allowed. Under 2 the second arc may exceed 39: 2.999 is packed as 2 * 40
    // + 999 = 1079.
    for (const char* good : {".1.3.6.1", "1.3.6.1.4.1.32473.1", "2.999.1", "1.3.6.4294967295"})
        EXPECT_FALSE(ber::EncodeGetRequest(0, "meadow", 1, good).empty()) << good;
}

TEST(BerRequests, DiscoveryProbeIsAReportableNoAuthGetWithoutUser) {
    for (int32_t msgId : {1, 300, 0x7FFFFFFF}) {
        // Request id 99 differs from every message id used here, so exchanging the two fields
        // would be noticed.
        const Bytes probe = ber::EncodeDiscoveryProbe(msgId, 99);
        const auto parsed = ber::ParseV3Message(View(probe));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->msgId, msgId);
        EXPECT_EQ(parsed->flags, 0x04);  // reportable, no authentication, no privacy
        EXPECT_EQ(parsed->securityModel, 3);
        // The engine id is what the probe asks for, so it is sent empty and the agent's report
        // supplies it.
        EXPECT_TRUE(parsed->authoritativeEngineId.empty());
        EXPECT_EQ(parsed->pduTag, ber::kTagGetRequest);
        EXPECT_EQ(parsed->requestId, 99);
        // Asked with the probe's own message id, so the refusal must come from its being a GET.
        EXPECT_FALSE(ber::IsReportTo(View(probe), msgId));
    }
}

}  // namespace
