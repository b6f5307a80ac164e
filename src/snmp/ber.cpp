#include "snmp/ber.h"

#include <charconv>

namespace snmp::ber {

namespace {

// Lengths above this cannot occur in a UDP datagram; longer length fields
// are refused before they are even added up.
constexpr size_t kMaxLengthOctets = 4;
constexpr uint8_t kConstructedBit = 0x20;
constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kUsmSecurityModel = 3;
constexpr uint8_t kFlagPrivacy = 0x02;
constexpr uint8_t kFlagReportable = 0x04;
// What we tell agents we can take; receivers read with a buffer this large.
constexpr int32_t kMaxMessageSize = 65507;

// --- Decoding ---------------------------------------------------------------

struct Pdu {
    uint8_t tag = 0;
    int64_t requestId = 0;
    int64_t errorStatus = 0;
};

bool IsPduTag(uint8_t tag) {
    // GetRequest .. Report, except the SNMPv1 trap (0xA4), whose shape differs.
    return tag >= kTagGetRequest && tag <= kTagReport && tag != 0xA4;
}

// A PDU: request id, error status, error index and a list of (OID, value)
// pairs.
std::optional<Pdu> ReadPdu(const Tlv& element) {
    if (!IsPduTag(element.tag)) return std::nullopt;
    Reader pdu(element.value);
    Pdu result;
    result.tag = element.tag;
    // Reads after a failed one fail as well, so one check below covers all four. It needs ok()
    // beside AtEnd(), because a failed reader has no bytes left and reports AtEnd() too.
    const auto requestId = pdu.Integer();
    const auto errorStatus = pdu.Integer();
    const auto errorIndex = pdu.Integer();
    const auto bindings = pdu.Expect(kTagSequence);
    if (!pdu.ok() || !pdu.AtEnd() || !requestId || !errorStatus || !errorIndex || !bindings)
        return std::nullopt;
    Reader list(bindings->value);
    // An empty list passes. Each round either consumes an element or returns, so the loop ends.
    while (!list.AtEnd()) {
        const auto binding = list.Expect(kTagSequence);
        if (!binding) return std::nullopt;
        Reader pair(binding->value);
        const auto name = pair.Expect(kTagObjectId);
        const auto value = pair.Next();
        if (!name || name->value.empty() || !value || !pair.AtEnd()) return std::nullopt;
    }
    result.requestId = *requestId;
    result.errorStatus = *errorStatus;
    return result;
}

std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The single top-level SEQUENCE that must make up the whole datagram.
std::optional<Tlv> WholeMessage(ByteView datagram) {
    Reader outer(datagram);
    const auto message = outer.Expect(kTagSequence);
    // The outer SEQUENCE uses up one of the kMaxDepth levels, so its contents get one fewer.
    if (!message || !outer.AtEnd() || !IsWellFormed(message->value, kMaxDepth - 1)) return std::nullopt;
    return message;
}

}  // namespace

// --- Encoding ---------------------------------------------------------------

void AppendLength(Bytes& out, size_t length) {
    // Lengths below 128 take one octet. Longer ones take 0x80 plus the number of length octets,
    // then the length, highest octet first: 127 gives 7F, 200 gives 81 C8 and 300 gives 82 01 2C.
    // The digits are collected lowest first and therefore written out backwards.
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    uint8_t digits[sizeof(size_t)];
    size_t count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8) digits[count++] = static_cast<uint8_t>(rest & 0xFF);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count > 0) out.push_back(digits[--count]);
}

Bytes Tagged(uint8_t tag, ByteView content) {
    Bytes out;
    out.reserve(content.size() + 6);
    out.push_back(tag);
    AppendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes EncodeInteger(int64_t value) {
    // Two's complement, minimal: drop leading bytes that only repeat the sign.
    Bytes content;
    // 128 keeps a leading 00 (00 80), since 80 alone would read as -128; -129 becomes FF 7F and -1
    // becomes FF.
    for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<uint8_t>(value >> shift));
    size_t skip = 0;
    // Stopping before the last byte leaves one 00 octet for the value 0, as an INTEGER must have
    // contents.
    while (skip + 1 < content.size()) {
        const uint8_t b = content[skip];
        const uint8_t next = content[skip + 1];
        if ((b == 0x00 && !(next & 0x80)) || (b == 0xFF && (next & 0x80))) {
            ++skip;
        } else {
            break;
        }
    }
    content.erase(content.begin(), content.begin() + static_cast<ptrdiff_t>(skip));
    return Tagged(kTagInteger, content);
}

Bytes EncodeOctets(std::string_view text) {
    return Tagged(kTagOctetString, Bytes(text.begin(), text.end()));
}

std::optional<Bytes> EncodeOid(std::string_view text) {
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    std::vector<uint64_t> arcs;
    while (!text.empty()) {
        uint64_t arc = 0;
        // For an unsigned target from_chars takes neither a sign nor leading blanks and reports an
        // arc that overflows 64 bits; the last test narrows the range to 32 bits.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), arc);
        if (error != std::errc() || end == text.data() || arc > 0xFFFFFFFFu) return std::nullopt;
        arcs.push_back(arc);
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        if (text.empty()) break;
        // A dot at the very end, as in "1.3.", is refused here; a doubled one, as in "1..3", fails
        // in from_chars on the next round.
        if (text.front() != '.' || text.size() == 1) return std::nullopt;
        text.remove_prefix(1);
    }
    // The first two arcs are packed into one number, so under roots 0 and 1 the second must stay
    // below 40. Otherwise 1.40 and 2.0 would both encode as 80.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return std::nullopt;
    Bytes content;
    auto appendArc = [&content](uint64_t arc) {
        uint8_t digits[10];
        size_t count = 0;
        do {
            // Seven bits go into each octet, lowest group first; they are written in reverse with
            // the top bit set on all but the last. 311 = 2 * 128 + 55 gives 82 37.
            digits[count++] = static_cast<uint8_t>(arc & 0x7F);
            arc >>= 7;
        } while (arc != 0);
        while (count > 1) content.push_back(static_cast<uint8_t>(digits[--count] | 0x80));
        content.push_back(digits[0]);
    };
    // 1.3 becomes 43, the single octet 2B.
    appendArc(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) appendArc(arcs[i]);
    return Tagged(kTagObjectId, content);
}

// --- Reader -----------------------------------------------------------------

std::optional<Tlv> Reader::Fail() {
    ok_ = false;
    // Dropping the rest makes loops that run until AtEnd() stop, so AtEnd() alone is no proof of
    // success.
    rest_ = {};
    return std::nullopt;
}

std::optional<Tlv> Reader::Next() {
    if (!ok_ || rest_.size() < 2) return Fail();
    const uint8_t tag = rest_[0];
    if ((tag & kHighTagNumber) == kHighTagNumber) return Fail();
    size_t length = rest_[1];
    size_t header = 2;
    // With the top bit set, the low seven bits count the length octets that follow: 82 01 2C means
    // a length of 300 behind a four-octet header.
    if (length & 0x80) {
        const size_t octets = length & 0x7F;
        // 0x80 is the indefinite form, which SNMP does not allow.
        if (octets == 0 || octets > kMaxLengthOctets || rest_.size() < 2 + octets) return Fail();
        length = 0;
        for (size_t i = 0; i < octets; ++i) length = (length << 8) | rest_[2 + i];
        header += octets;
    }
    // The header is known to fit, so this subtraction cannot wrap; adding length to header could,
    // where size_t has 32 bits.
    if (length > rest_.size() - header) return Fail();
    Tlv element{tag, rest_.subspan(header, length)};
    rest_ = rest_.subspan(header + length);
    return element;
}

std::optional<Tlv> Reader::Expect(uint8_t tag) {
    auto element = Next();
    // A wrong tag fails the reader for good, because the element has already been consumed.
    if (!element || element->tag != tag) return Fail();
    return element;
}

std::optional<int64_t> Reader::Integer() {
    const auto element = Expect(kTagInteger);
    if (!element) return std::nullopt;
    const auto value = DecodeInteger(element->value);
    // The element was complete but its contents were empty or longer than eight octets. The reader
    // must fail too, or a later ok() would hide it.
    if (!value) Fail();
    return value;
}

std::optional<int64_t> DecodeInteger(ByteView content) {
    if (content.empty() || content.size() > 8) return std::nullopt;
    // Seeding with the sign fills the octets that short contents leave out: FF 7F becomes -129 and
    // 00 80 becomes 128.
    uint64_t value = (content[0] & 0x80) ? ~uint64_t{0} : 0;
    for (uint8_t b : content) value = (value << 8) | b;
    return static_cast<int64_t>(value);
}

bool IsWellFormed(ByteView bytes, int maxDepth) {
    // Emptiness is tested before depth, so an empty SEQUENCE may sit at the deepest level.
    if (bytes.empty()) return true;
    if (maxDepth <= 0) return false;
    Reader reader(bytes);
    while (!reader.AtEnd()) {
        const auto element = reader.Next();
        if (!element) return false;
        // The depth drops by one per level, which bounds the recursion whatever the datagram
        // claims. Octet strings are not entered, so elements wrapped in one need a check of their
        // own.
        if ((element->tag & kConstructedBit) && !IsWellFormed(element->value, maxDepth - 1)) return false;
    }
    return true;
}

// --- Requests ---------------------------------------------------------------

Bytes EncodeGetRequest(int64_t wireVersion, std::string_view community, int32_t requestId,
                       std::string_view oid) {
    // Empty bytes signal a malformed OID; a built message has at least its tag and length.
    const auto name = EncodeOid(oid);
    if (!name) return {};
    const Bytes binding = Tagged(kTagSequence, Concat({*name, Tagged(kTagNull, {})}));
    const Bytes pdu = Tagged(kTagGetRequest, Concat({EncodeInteger(requestId), EncodeInteger(0),
                                                     EncodeInteger(0), Tagged(kTagSequence, binding)}));
    return Tagged(kTagSequence, Concat({EncodeInteger(wireVersion), EncodeOctets(community), pdu}));
}

Bytes EncodeDiscoveryProbe(int32_t msgId, int32_t requestId) {
    const Bytes globalData =
        Tagged(kTagSequence,
               Concat({EncodeInteger(msgId), EncodeInteger(kMaxMessageSize),
                       Tagged(kTagOctetString, Bytes{kFlagReportable}), EncodeInteger(kUsmSecurityModel)}));
    // USM parameters: no engine id, boots and time 0, no user, no
    // authentication or privacy parameters.
    const Bytes usm = Tagged(kTagSequence, Concat({EncodeOctets(""), EncodeInteger(0), EncodeInteger(0),
                                                   EncodeOctets(""), EncodeOctets(""), EncodeOctets("")}));
    const Bytes pdu = Tagged(kTagGetRequest, Concat({EncodeInteger(requestId), EncodeInteger(0),
                                                     EncodeInteger(0), Tagged(kTagSequence, {})}));
    const Bytes scopedPdu = Tagged(kTagSequence, Concat({EncodeOctets(""), EncodeOctets(""), pdu}));
    // The USM parameters travel as an element inside an OCTET STRING, while the scoped PDU stands
    // beside it as a plain SEQUENCE.
    return Tagged(kTagSequence, Concat({EncodeInteger(kWireVersion3), globalData,
                                        Tagged(kTagOctetString, usm), scopedPdu}));
}

// --- Answers ----------------------------------------------------------------

std::optional<CommunityMessage> ParseCommunityMessage(ByteView datagram) {
    const auto message = WholeMessage(datagram);
    if (!message) return std::nullopt;
    Reader fields(message->value);
    const auto version = fields.Integer();
    const auto community = fields.Expect(kTagOctetString);
    const auto pduElement = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || !community || !pduElement) return std::nullopt;
    if (*version != kWireVersion1 && *version != kWireVersion2c) return std::nullopt;
    const auto pdu = ReadPdu(*pduElement);
    if (!pdu) return std::nullopt;
    return CommunityMessage{*version, AsText(community->value), pdu->tag, pdu->requestId, pdu->errorStatus};
}

std::optional<GetResponse> ParseGetResponse(ByteView datagram) {
    const auto message = WholeMessage(datagram);
    if (!message) return std::nullopt;
    Reader fields(message->value);
    const auto version = fields.Integer();
    const auto community = fields.Expect(kTagOctetString);
    const auto pduElement = fields.Expect(kTagResponse);
    if (!fields.ok() || !fields.AtEnd() || !version || !community || !pduElement) return std::nullopt;
    if (*version != kWireVersion1 && *version != kWireVersion2c) return std::nullopt;
    if (!ReadPdu(*pduElement)) return std::nullopt;  // checks the whole shape
    Reader pdu(pduElement->value);
    GetResponse response;
    response.version = *version;
    response.community = AsText(community->value);
    response.requestId = *pdu.Integer();
    response.errorStatus = *pdu.Integer();
    response.errorIndex = *pdu.Integer();
    Reader list(pdu.Expect(kTagSequence)->value);
    if (!list.AtEnd()) {
        Reader pair(list.Expect(kTagSequence)->value);
        pair.Expect(kTagObjectId);
        const auto value = pair.Next();
        response.hasValue = true;
        response.valueTag = value->tag;
        response.value = value->value;
    }
    return response;
}

std::optional<V3Message> ParseV3Message(ByteView datagram) {
    const auto message = WholeMessage(datagram);
    if (!message) return std::nullopt;
    Reader fields(message->value);
    const auto version = fields.Integer();
    const auto globalData = fields.Expect(kTagSequence);
    const auto securityParameters = fields.Expect(kTagOctetString);
    const auto scopedPdu = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || *version != kWireVersion3 || !globalData ||
        !securityParameters || !scopedPdu)
        return std::nullopt;

    Reader global(globalData->value);
    const auto msgId = global.Integer();
    const auto maxSize = global.Integer();
    const auto flags = global.Expect(kTagOctetString);
    const auto securityModel = global.Integer();
    if (!global.ok() || !global.AtEnd() || !msgId || !maxSize || !flags || flags->value.size() != 1 ||
        !securityModel || *securityModel != kUsmSecurityModel)
        return std::nullopt;
    // An encrypted scoped PDU cannot answer a probe that had no user.
    if ((flags->value[0] & kFlagPrivacy) || scopedPdu->tag != kTagSequence) return std::nullopt;

    Reader usmOuter(securityParameters->value);
    const auto usmElement = usmOuter.Expect(kTagSequence);
    if (!usmElement || !usmOuter.AtEnd() || !IsWellFormed(usmElement->value, 1)) return std::nullopt;
    Reader usm(usmElement->value);
    const auto engineId = usm.Expect(kTagOctetString);
    const auto boots = usm.Integer();
    const auto time = usm.Integer();
    const auto user = usm.Expect(kTagOctetString);
    const auto authParameters = usm.Expect(kTagOctetString);
    const auto privParameters = usm.Expect(kTagOctetString);
    if (!usm.ok() || !usm.AtEnd() || !engineId || !boots || !time || !user || !authParameters ||
        !privParameters)
        return std::nullopt;

    Reader scoped(scopedPdu->value);
    const auto contextEngineId = scoped.Expect(kTagOctetString);
    const auto contextName = scoped.Expect(kTagOctetString);
    const auto pduElement = scoped.Next();
    if (!scoped.ok() || !scoped.AtEnd() || !contextEngineId || !contextName || !pduElement)
        return std::nullopt;
    const auto pdu = ReadPdu(*pduElement);
    if (!pdu) return std::nullopt;
    return V3Message{*msgId, flags->value[0], *securityModel, AsText(engineId->value),
                     *boots, *time,           pdu->tag,       pdu->requestId};
}

// An answer with an error status still counts. The request id is widened to 64 bits with its sign,
// so a negative one matches what DecodeInteger returns.
bool IsResponseTo(ByteView datagram, int64_t wireVersion, std::string_view community, int32_t requestId) {
    const auto message = ParseCommunityMessage(datagram);
    return message && message->version == wireVersion && message->community == community &&
           message->pduTag == kTagResponse && message->requestId == requestId;
}

// The message id ties the answer to the probe; the request id inside the PDU is not compared.
bool IsReportTo(ByteView datagram, int32_t msgId) {
    const auto message = ParseV3Message(datagram);
    return message && message->msgId == msgId &&
           (message->pduTag == kTagReport || message->pduTag == kTagResponse);
}

}  // namespace snmp::ber
