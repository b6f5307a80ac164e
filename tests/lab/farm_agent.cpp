#include "lab/farm_agent.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace lab::farm {

namespace ber = snmp::ber;

namespace {

constexpr uint8_t kTagCounter32 = 0x41;
constexpr uint8_t kTagTimeTicks = 0x43;
constexpr uint8_t kTagNoSuchObject = 0x80;
constexpr uint8_t kTagEndOfMibView = 0x82;
constexpr uint8_t kTagGetBulkRequest = 0xA5;
constexpr int64_t kNoSuchName = 2;  // SNMPv1
constexpr int64_t kNoAccess = 6;    // SNMPv2c
constexpr uint8_t kFlagPrivacy = 0x02;
constexpr uint8_t kFlagReportable = 0x04;
constexpr int64_t kUsmSecurityModel = 3;
constexpr int64_t kMaxMessageSize = 65507;
constexpr const char* kUnknownUserNamesOid = "1.3.6.1.6.3.15.1.1.3.0";
constexpr const char* kUnknownEngineIdsOid = "1.3.6.1.6.3.15.1.1.4.0";

ber::Bytes OidContent(const std::string& text) {
    const auto encoded = ber::EncodeOid(text);
    if (!encoded) throw std::invalid_argument("device farm: not an OID: '" + text + "'");
    ber::Reader reader(*encoded);
    const auto element = reader.Expect(ber::kTagObjectId);
    return ber::Bytes(element->value.begin(), element->value.end());
}

ber::Bytes Retagged(ber::Bytes encoded, uint8_t tag) {
    encoded.front() = tag;
    return encoded;
}

std::string_view AsText(ber::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The last arc of the maker's arc: its enterprise number.
uint32_t EnterpriseNumber(const std::string& arc) {
    const size_t dot = arc.rfind('.');
    const std::string_view last = std::string_view(arc).substr(dot == std::string::npos ? 0 : dot + 1);
    uint32_t number = 0;
    std::from_chars(last.data(), last.data() + last.size(), number);
    return number;
}

// One variable binding of a request: its OID element as it came.
struct Binding {
    ber::ByteView oid;  // content bytes
};

}  // namespace

std::string DeviceName(const Identity& identity, uint32_t index) {
    return identity.name + " " + std::to_string(index);
}

std::string DeviceLocation(const Identity& identity, uint32_t index) {
    return identity.location + " " + std::to_string(index);
}

std::string DeviceModel(const Identity& identity, uint32_t index) {
    return identity.model + " " + std::to_string(index);
}

std::string DeviceSysObjectId(const Identity& identity, uint32_t index) {
    return identity.sysObjectId + "." + std::to_string(index + 1);
}

std::vector<std::string> AnsweredOids(const Identity& identity) {
    const std::string& e = identity.enterprise;
    return {"1.3.6.1.2.1.1.1.0",         "1.3.6.1.2.1.1.2.0",         "1.3.6.1.2.1.1.3.0",
            "1.3.6.1.2.1.1.5.0",         "1.3.6.1.2.1.1.6.0",         e + ".2.3.50.1.2.3.1.2.1",
            e + ".2.3.50.1.2.3.1.2.1.1", e + ".2.3.50.1.2.4.1.4.1.1", e + ".2.3.50.1.2.3.1.3.1"};
}

ber::Bytes EngineId(const Identity& identity, uint32_t ipv4) {
    const uint32_t enterprise = 0x80000000u | EnterpriseNumber(identity.enterprise);
    ber::Bytes id;
    for (int shift = 24; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(enterprise >> shift));
    id.push_back(0x01);  // the format: an IPv4 address follows
    for (int shift = 24; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(ipv4 >> shift));
    return id;
}

Responder::Responder(Identity identity) : identity_(std::move(identity)) {
    const std::vector<std::string> oids = AnsweredOids(identity_);
    const Object objects[] = {Object::Descr,        Object::SysObjectId, Object::UpTime,
                              Object::SysName,      Object::SysLocation, Object::Name,
                              Object::NameInstance, Object::Location,    Object::Model};
    static_assert(std::size(objects) == 9);
    for (size_t i = 0; i < oids.size(); ++i) entries_.push_back({OidContent(oids[i]), objects[i]});
    OidContent(identity_.sysObjectId);  // fails early on a bad family
}

const Responder::Entry* Responder::Find(ber::ByteView oidContent) const {
    for (const Entry& entry : entries_)
        if (std::equal(entry.oid.begin(), entry.oid.end(), oidContent.begin(), oidContent.end()))
            return &entry;
    return nullptr;
}

ber::Bytes Responder::Value(Object object, const DeviceId& device, uint32_t uptime) const {
    switch (object) {
        case Object::Descr:
            return ber::EncodeOctets(DeviceModel(identity_, device.index) + ", simulated");
        case Object::SysObjectId:
            return *ber::EncodeOid(DeviceSysObjectId(identity_, device.index));
        case Object::UpTime:
            return Retagged(ber::EncodeInteger(uptime), kTagTimeTicks);
        case Object::SysName:
        case Object::Model:
            return ber::EncodeOctets(DeviceModel(identity_, device.index));
        case Object::SysLocation:
        case Object::Location:
            return ber::EncodeOctets(DeviceLocation(identity_, device.index));
        case Object::Name:
        case Object::NameInstance:
            return ber::EncodeOctets(DeviceName(identity_, device.index));
    }
    return ber::Tagged(ber::kTagNull, {});
}

ber::Bytes Responder::Answer(ber::ByteView request, const DeviceId& device, uint32_t uptime) const {
    ber::Reader outer(request);
    const auto message = outer.Expect(ber::kTagSequence);
    if (!message || !outer.AtEnd() || !ber::IsWellFormed(message->value, ber::kMaxDepth - 1)) return {};
    ber::Reader fields(message->value);
    const auto version = fields.Integer();
    if (!version) return {};
    if (*version == ber::kWireVersion1 || *version == ber::kWireVersion2c)
        return CommunityAnswer(message->value, device, uptime);
    if (*version == ber::kWireVersion3 && identity_.v3) return V3Answer(message->value, device, uptime);
    return {};
}

ber::Bytes Responder::CommunityAnswer(ber::ByteView message, const DeviceId& device, uint32_t uptime) const {
    ber::Reader fields(message);
    const auto version = fields.Integer();
    const auto community = fields.Expect(ber::kTagOctetString);
    const auto pdu = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || !community || !pdu) return {};
    if (identity_.community.empty() || AsText(community->value) != identity_.community) return {};
    const bool v1 = *version == ber::kWireVersion1;
    const uint8_t kind = pdu->tag;
    if (kind != ber::kTagGetRequest && kind != ber::kTagGetNextRequest && kind != ber::kTagSetRequest &&
        (v1 || kind != kTagGetBulkRequest))
        return {};

    ber::Reader fieldsOfPdu(pdu->value);
    const auto requestId = fieldsOfPdu.Integer();
    const auto errorStatus = fieldsOfPdu.Integer();
    const auto errorIndex = fieldsOfPdu.Integer();
    const auto list = fieldsOfPdu.Expect(ber::kTagSequence);
    if (!fieldsOfPdu.ok() || !fieldsOfPdu.AtEnd() || !requestId || !errorStatus || !errorIndex || !list)
        return {};
    std::vector<Binding> bindings;
    ber::Reader listReader(list->value);
    while (!listReader.AtEnd()) {
        const auto binding = listReader.Expect(ber::kTagSequence);
        if (!binding) return {};
        ber::Reader pair(binding->value);
        const auto name = pair.Expect(ber::kTagObjectId);
        const auto value = pair.Next();
        if (!name || name->value.empty() || !value || !pair.AtEnd()) return {};
        bindings.push_back({name->value});
    }

    // SNMPv1 has no exceptions in bindings: the first object it cannot
    // serve fails the whole request and the bindings go back as they came.
    int64_t status = 0, index = 0;
    ber::Bytes answered;
    for (size_t i = 0; i < bindings.size(); ++i) {
        const ber::Bytes name = ber::Tagged(ber::kTagObjectId, bindings[i].oid);
        const Entry* entry = kind == ber::kTagGetRequest ? Find(bindings[i].oid) : nullptr;
        ber::Bytes value;
        if (entry) {
            value = Value(entry->object, device, uptime);
        } else if (v1) {
            status = kNoSuchName;
            index = static_cast<int64_t>(i + 1);
            break;
        } else if (kind == ber::kTagSetRequest) {
            status = kNoAccess;
            index = static_cast<int64_t>(i + 1);
            break;
        } else {
            value = ber::Tagged(kind == ber::kTagGetRequest ? kTagNoSuchObject : kTagEndOfMibView, {});
        }
        const ber::Bytes binding = ber::Tagged(ber::kTagSequence, ber::Concat({name, value}));
        answered.insert(answered.end(), binding.begin(), binding.end());
    }
    const ber::Bytes bindingList =
        status != 0 ? ber::Tagged(ber::kTagSequence, list->value) : ber::Tagged(ber::kTagSequence, answered);
    const ber::Bytes response = ber::Tagged(
        ber::kTagResponse, ber::Concat({ber::EncodeInteger(*requestId), ber::EncodeInteger(status),
                                        ber::EncodeInteger(index), bindingList}));
    return ber::Tagged(ber::kTagSequence, ber::Concat({ber::EncodeInteger(*version),
                                                       ber::EncodeOctets(identity_.community), response}));
}

// A farm device knows no SNMPv3 users: like an agent without them it tells a
// caller its engine id (engine discovery) and then that the user is unknown.
ber::Bytes Responder::V3Answer(ber::ByteView message, const DeviceId& device, uint32_t uptime) const {
    ber::Reader fields(message);
    const auto version = fields.Integer();
    const auto global = fields.Expect(ber::kTagSequence);
    const auto security = fields.Expect(ber::kTagOctetString);
    const auto scoped = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || !global || !security || !scoped) return {};

    ber::Reader globalFields(global->value);
    const auto msgId = globalFields.Integer();
    const auto maxSize = globalFields.Integer();
    const auto flags = globalFields.Expect(ber::kTagOctetString);
    const auto model = globalFields.Integer();
    if (!globalFields.ok() || !globalFields.AtEnd() || !msgId || !maxSize || !flags ||
        flags->value.size() != 1 || !model || *model != kUsmSecurityModel)
        return {};
    // Only a reportable message may be answered with a Report.
    if (!(flags->value[0] & kFlagReportable)) return {};

    ber::Reader usmOuter(security->value);
    const auto usm = usmOuter.Expect(ber::kTagSequence);
    if (!usm || !usmOuter.AtEnd()) return {};
    ber::Reader usmFields(usm->value);
    const auto engine = usmFields.Expect(ber::kTagOctetString);
    const auto boots = usmFields.Integer();
    const auto time = usmFields.Integer();
    const auto user = usmFields.Expect(ber::kTagOctetString);
    const auto authentication = usmFields.Expect(ber::kTagOctetString);
    const auto privacy = usmFields.Expect(ber::kTagOctetString);
    if (!usmFields.ok() || !usmFields.AtEnd() || !engine || !boots || !time || !user || !authentication ||
        !privacy)
        return {};

    // The request id is readable only in a plaintext scoped PDU.
    int64_t requestId = 0;
    if (!(flags->value[0] & kFlagPrivacy) && scoped->tag == ber::kTagSequence) {
        ber::Reader scopedFields(scoped->value);
        scopedFields.Expect(ber::kTagOctetString);
        scopedFields.Expect(ber::kTagOctetString);
        const auto pdu = scopedFields.Next();
        if (!scopedFields.ok() || !pdu) return {};
        ber::Reader pduFields(pdu->value);
        const auto id = pduFields.Integer();
        if (!id) return {};
        requestId = *id;
    }

    const ber::Bytes ownEngine = EngineId(identity_, device.ipv4);
    const bool known =
        std::equal(ownEngine.begin(), ownEngine.end(), engine->value.begin(), engine->value.end());
    ++reports_;
    const ber::Bytes binding = ber::Tagged(
        ber::kTagSequence, ber::Concat({*ber::EncodeOid(known ? kUnknownUserNamesOid : kUnknownEngineIdsOid),
                                        Retagged(ber::EncodeInteger(reports_), kTagCounter32)}));
    const ber::Bytes report = ber::Tagged(
        ber::kTagReport, ber::Concat({ber::EncodeInteger(requestId), ber::EncodeInteger(0),
                                      ber::EncodeInteger(0), ber::Tagged(ber::kTagSequence, binding)}));
    const std::string_view ownEngineText(reinterpret_cast<const char*>(ownEngine.data()), ownEngine.size());
    const ber::Bytes usmAnswer = ber::Tagged(
        ber::kTagSequence,
        ber::Concat({ber::EncodeOctets(ownEngineText), ber::EncodeInteger(1),
                     ber::EncodeInteger(uptime / 100), ber::Tagged(ber::kTagOctetString, user->value),
                     ber::EncodeOctets(""), ber::EncodeOctets("")}));
    const ber::Bytes globalAnswer = ber::Tagged(
        ber::kTagSequence, ber::Concat({ber::EncodeInteger(*msgId), ber::EncodeInteger(kMaxMessageSize),
                                        ber::Tagged(ber::kTagOctetString, ber::Bytes{0x00}),
                                        ber::EncodeInteger(kUsmSecurityModel)}));
    const ber::Bytes scopedAnswer = ber::Tagged(
        ber::kTagSequence, ber::Concat({ber::EncodeOctets(ownEngineText), ber::EncodeOctets(""), report}));
    return ber::Tagged(ber::kTagSequence,
                       ber::Concat({ber::EncodeInteger(ber::kWireVersion3), globalAnswer,
                                    ber::Tagged(ber::kTagOctetString, usmAnswer), scopedAnswer}));
}

}  // namespace lab::farm
