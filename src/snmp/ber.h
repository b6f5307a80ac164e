// The small part of SNMP's BER encoding that broadcast collection and the
// GET loop need: the two requests they send (an SNMPv1/v2c GET and the
// SNMPv3 engine-discovery probe), strict readers for the answers to them,
// and the building blocks of both.
//
// The readers trust nothing in a datagram: every length is checked against
// the bytes that are really there, only the definite length form is
// accepted, nesting is bounded, nothing may follow the message, and nothing
// is allocated from a claimed length (values are views into the datagram).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace snmp::ber {

// Universal and SNMP tags.
inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagObjectId = 0x06;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagGetRequest = 0xA0;
inline constexpr uint8_t kTagGetNextRequest = 0xA1;
inline constexpr uint8_t kTagResponse = 0xA2;
inline constexpr uint8_t kTagSetRequest = 0xA3;
inline constexpr uint8_t kTagReport = 0xA8;

// The version field of a message: 0 SNMPv1, 1 SNMPv2c, 3 SNMPv3.
inline constexpr int64_t kWireVersion1 = 0;
inline constexpr int64_t kWireVersion2c = 1;
inline constexpr int64_t kWireVersion3 = 3;

// Constructed values nest at most this deep in anything we accept; an SNMP
// message needs five levels (message, PDU, varbind list, varbind, value).
inline constexpr int kMaxDepth = 8;

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// One element as it lies in a buffer: its tag and a view of its contents.
struct Tlv {
    uint8_t tag = 0;
    ByteView value;
};

// Reads consecutive elements out of a view. A failed read leaves the reader
// unusable (ok() false) so that callers may check once at the end.
class Reader {
public:
    explicit Reader(ByteView bytes) : rest_(bytes) {}

    // The next element; nullopt when the bytes do not hold a complete one.
    std::optional<Tlv> Next();
    // The next element, which must carry `tag`.
    std::optional<Tlv> Expect(uint8_t tag);
    // The next element as a signed integer of at most eight content bytes.
    std::optional<int64_t> Integer();

    bool AtEnd() const { return rest_.empty(); }
    bool ok() const { return ok_; }

private:
    std::optional<Tlv> Fail();

    ByteView rest_;
    bool ok_ = true;
};

// The content bytes of an INTEGER as a signed number (1 to 8 bytes).
std::optional<int64_t> DecodeInteger(ByteView content);

// True when `bytes` is exactly a sequence of complete elements, constructed
// ones holding complete elements in turn, no deeper than `maxDepth` levels.
bool IsWellFormed(ByteView bytes, int maxDepth = kMaxDepth);

// Building blocks of messages: an element of `tag` around `content` (the
// definite length form, as short as it goes), parts one after the other, an
// INTEGER, an OCTET STRING, and an OBJECT IDENTIFIER from dotted text
// (nullopt unless the text is a valid OID).
void AppendLength(Bytes& out, size_t length);
Bytes Tagged(uint8_t tag, ByteView content);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes EncodeInteger(int64_t value);
Bytes EncodeOctets(std::string_view text);
std::optional<Bytes> EncodeOid(std::string_view text);

// SNMPv1/v2c GET of one OID (dotted text, e.g. "1.3.6.1.2.1.1.2.0") with
// the community; empty when the OID text is not a valid OID.
Bytes EncodeGetRequest(int64_t wireVersion, std::string_view community, int32_t requestId,
                       std::string_view oid);

// SNMPv3 engine-discovery probe: a GET with an empty variable list, an empty
// user, no engine id, noAuthNoPriv and the reportable flag, as message
// `msgId` carrying PDU `requestId`.
Bytes EncodeDiscoveryProbe(int32_t msgId, int32_t requestId);

// An SNMPv1/v2c message as far as collection needs it.
struct CommunityMessage {
    int64_t version = -1;
    std::string_view community;  // view into the datagram
    uint8_t pduTag = 0;
    int64_t requestId = 0;
    int64_t errorStatus = 0;
};

// Reads an SNMPv1/v2c message; nullopt unless the whole datagram is one
// well-formed message with a PDU of the usual shape.
std::optional<CommunityMessage> ParseCommunityMessage(ByteView datagram);

// The answer to an SNMPv1/v2c GET as a request needs it: the message's
// version, community and request id, the error status and the first
// binding's value (views into the datagram).
struct GetResponse {
    int64_t version = -1;
    std::string_view community;
    int64_t requestId = 0;
    int64_t errorStatus = 0;
    int64_t errorIndex = 0;
    bool hasValue = false;  // the list held at least one binding
    uint8_t valueTag = 0;
    ByteView value;  // content bytes of the first binding's value
};

// Reads a Response PDU of an SNMPv1/v2c message; nullopt unless the whole
// datagram is one well-formed message of that shape, every binding an OID
// and a value.
std::optional<GetResponse> ParseGetResponse(ByteView datagram);

// An SNMPv3 message as far as collection needs it.
struct V3Message {
    int64_t msgId = 0;
    uint8_t flags = 0;
    int64_t securityModel = 0;
    std::string_view authoritativeEngineId;  // from the USM parameters
    int64_t engineBoots = 0;                 // from the USM parameters
    int64_t engineTime = 0;                  // from the USM parameters
    uint8_t pduTag = 0;
    int64_t requestId = 0;
};

// Reads an SNMPv3 message with a plaintext scoped PDU and USM parameters;
// nullopt for anything else.
std::optional<V3Message> ParseV3Message(ByteView datagram);

// True when `datagram` answers the SNMPv1/v2c GET that carried
// `wireVersion`, `community` and `requestId`.
bool IsResponseTo(ByteView datagram, int64_t wireVersion, std::string_view community, int32_t requestId);

// True when `datagram` answers the engine-discovery probe `msgId` with a
// Report (or a Response).
bool IsReportTo(ByteView datagram, int32_t msgId);

}  // namespace snmp::ber
