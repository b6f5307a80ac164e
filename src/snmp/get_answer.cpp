#include "snmp/get_answer.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <climits>
#include <cstdint>

namespace snmp {

namespace {

constexpr uint8_t kTagIpAddress = 0x40;
constexpr uint8_t kTagCounter32 = 0x41;
constexpr uint8_t kTagGauge32 = 0x42;
constexpr uint8_t kTagTimeTicks = 0x43;
constexpr uint8_t kTagOpaque = 0x44;
constexpr uint8_t kTagCounter64 = 0x46;
constexpr uint8_t kTagUInteger32 = 0x47;
constexpr uint8_t kTagNoSuchObject = 0x80;
constexpr uint8_t kTagNoSuchInstance = 0x81;
constexpr uint8_t kTagEndOfMibView = 0x82;
constexpr int64_t kNoSuchName = 2;
constexpr unsigned long kMaxArc = 0xFFFFFFFFul;

// An INTEGER as net-snmp keeps it: values beyond 32 bits are cut to 32, the
// positive ones by masking, the negative ones by negating the masked bits.
// Values already in range stay as they are, so a value read by net-snmp
// comes out unchanged.
int64_t AsNetSnmpInteger(int64_t value) {
    if (value > INT32_MAX) return value & 0xFFFFFFFF;
    if (value < INT32_MIN) return -(value & 0xFFFFFFFF);
    return value;
}

// An unsigned number of up to nine content bytes (a ninth only as a leading
// zero); a set top bit sign-extends, as net-snmp reads it.
std::optional<uint64_t> DecodeUnsigned(ber::ByteView content) {
    if (content.empty() || content.size() > 9 || (content.size() == 9 && content[0] != 0))
        return std::nullopt;
    uint64_t value = (content[0] & 0x80) ? ~uint64_t{0} : 0;
    for (uint8_t b : content) value = (value << 8) | b;
    return value;
}

bool IsSpecialOpaque(ber::ByteView content) {
    // An Opaque that wraps a tag of the 0x9F 0x7x extension (counter64,
    // float, double, integer64, unsigned64) is decoded to its own type.
    return content.size() >= 2 && content[0] == 0x9F && content[1] >= 0x76 && content[1] <= 0x7B;
}

}  // namespace

GetError ValueText(const WireValue& value, std::string& text) {
    switch (value.type) {
        case ber::kTagOctetString:
            text.assign(value.bytes);
            return GetError::None;
        case kTagOpaque:
            if (value.specialOpaque) return GetError::Other;
            text.assign(value.bytes);
            return GetError::None;
        case ber::kTagInteger:
            text = std::to_string(AsNetSnmpInteger(static_cast<int64_t>(value.number)));
            return GetError::None;
        case kTagCounter32:
        case kTagGauge32:
        case kTagTimeTicks:
        case kTagUInteger32:
            text = std::to_string(value.number & 0xFFFFFFFFu);
            return GetError::None;
        case kTagCounter64:
            text = std::to_string(value.number);
            return GetError::None;
        case kTagIpAddress: {
            if (value.bytes.size() != 4) return GetError::Other;
            const auto byte = [&](size_t i) { return std::to_string(static_cast<uint8_t>(value.bytes[i])); };
            text = byte(0) + "." + byte(1) + "." + byte(2) + "." + byte(3);
            return GetError::None;
        }
        case ber::kTagObjectId:
            text.clear();
            for (size_t i = 0; i < value.arcs.size(); ++i) {
                if (i) text += '.';
                text += std::to_string(value.arcs[i]);
            }
            return GetError::None;
        case ber::kTagNull:
        case kTagNoSuchObject:
        case kTagNoSuchInstance:
        case kTagEndOfMibView:
            return GetError::NoSuchObject;
        default:
            return GetError::Other;
    }
}

GetError AnswerOutcome(int64_t errorStatus, const WireValue* first, std::string_view oid, std::string& value,
                       std::string& errorText) {
    if (errorStatus == kNoSuchName) {
        errorText = "the agent has no value for " + std::string(oid);
        return GetError::NoSuchObject;
    }
    if (errorStatus != 0) {
        const int status =
            errorStatus >= INT_MIN && errorStatus <= INT_MAX ? static_cast<int>(errorStatus) : -1;
        errorText = std::string("the agent answered: ") + snmp_errstring(status);
        return GetError::Other;
    }
    if (!first) {
        errorText = "the answer holds no value";
        return GetError::Other;
    }
    const GetError error = ValueText(*first, value);
    if (error == GetError::NoSuchObject) errorText = "the agent has no value for " + std::string(oid);
    if (error == GetError::Other) errorText = "the agent answered a value of an unsupported type";
    if (error != GetError::None) value.clear();
    return error;
}

std::optional<WireValue> DecodeWireValue(uint8_t tag, ber::ByteView content,
                                         std::span<unsigned long, kMaxOidArcs> arcs) {
    WireValue value;
    value.type = tag;
    switch (tag) {
        case ber::kTagInteger: {
            const auto number = ber::DecodeInteger(content);
            if (!number) return std::nullopt;
            value.number = static_cast<uint64_t>(*number);
            return value;
        }
        case kTagCounter32:
        case kTagGauge32:
        case kTagTimeTicks:
        case kTagUInteger32:
        case kTagCounter64: {
            const auto number = DecodeUnsigned(content);
            if (!number) return std::nullopt;
            value.number = *number;
            return value;
        }
        case kTagOpaque:
            value.specialOpaque = IsSpecialOpaque(content);
            [[fallthrough]];
        case ber::kTagOctetString:
        case kTagIpAddress:
            value.bytes = std::string_view(reinterpret_cast<const char*>(content.data()), content.size());
            return value;
        case ber::kTagObjectId: {
            size_t count = 0;
            if (content.empty()) {
                // An empty OID reads as 0.0.
                arcs[0] = arcs[1] = 0;
                count = 2;
            } else {
                unsigned long arc = 0;
                bool first = true;
                for (size_t i = 0; i < content.size(); ++i) {
                    if (arc > (kMaxArc >> 7)) return std::nullopt;
                    arc = (arc << 7) | (content[i] & 0x7F);
                    if (content[i] & 0x80) {
                        if (i + 1 == content.size()) return std::nullopt;  // cut inside an arc
                        continue;
                    }
                    if (first) {
                        arcs[0] = arc < 40 ? 0 : arc < 80 ? 1 : 2;
                        arcs[1] = arc - arcs[0] * 40;
                        count = 2;
                        first = false;
                    } else {
                        if (count == kMaxOidArcs) return std::nullopt;
                        arcs[count++] = arc;
                    }
                    arc = 0;
                }
            }
            value.arcs = std::span<const unsigned long>(arcs.data(), count);
            return value;
        }
        default:
            return value;
    }
}

}  // namespace snmp
