// What the answer to one GET means: its first value as the text the callers
// get, or the failure it stands for. Both request paths (CDevSnmp on
// net-snmp and GetLoop on its own BER reader) describe an answer as a
// WireValue and read it here, so that the same answer gives the same text
// and the same GetError whichever path carried it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "snmp/ber.h"
#include "snmp/dev_snmp.h"

namespace snmp {

// The most arcs an OID value may have (as net-snmp's MAX_OID_LEN).
inline constexpr size_t kMaxOidArcs = 128;

// One value as it came in an answer. `type` is the BER tag (net-snmp's ASN_
// type numbers are the same).
struct WireValue {
    uint8_t type = 0;
    // INTEGER, Counter32, Gauge32, TimeTicks, UInteger32 and Counter64, as
    // decoded (sign-extended to 64 bits; Counter64 unsigned).
    uint64_t number = 0;
    std::string_view bytes;               // OCTET STRING, Opaque, IpAddress
    std::span<const unsigned long> arcs;  // OBJECT IDENTIFIER
    // An Opaque that wraps a special type (float, double, 64-bit numbers):
    // no text form.
    bool specialOpaque = false;
};

// The text of a value, or the failure it stands for (NoSuchObject for NULL
// and the SNMPv2 exceptions, Other for a type without a text form).
GetError ValueText(const WireValue& value, std::string& text);

// How a GET of `oid` ended, from the answer's error status and its first
// value (null when it had none): None with `value` set, or the failure with
// `errorText` set.
GetError AnswerOutcome(int64_t errorStatus, const WireValue* first, std::string_view oid, std::string& value,
                       std::string& errorText);

// A value out of a datagram (tag and content bytes); `arcs` holds the arcs
// of an OID value and must outlive the result. nullopt for an encoding
// that net-snmp would refuse too (the whole answer is then dropped).
std::optional<WireValue> DecodeWireValue(uint8_t tag, ber::ByteView content,
                                         std::span<unsigned long, kMaxOidArcs> arcs);

}  // namespace snmp
