// What each device of the lab's device farm answers: SNMPv1/v2c GETs of the
// identification objects with the device's own values, and (when enabled)
// SNMPv3: engine discovery with a Report that carries the device's own
// engine id, and GETs of its users (USM: HMAC-MD5-96 or HMAC-SHA-96, with
// CBC-DES or CFB-AES-128 privacy or none), whose keys each device localizes
// to its own engine id. Functions of a request and a device, so that the
// farm program's loop only moves datagrams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "snmp/ber.h"

namespace lab::farm {

// An SNMPv3 user every device of a farm knows (auth "MD5" or "SHA", priv
// "", "DES" or "AES"); it may read at its own level (authNoPriv, or authPriv
// when it has a privacy protocol).
using User = V3User;

// Users from text, one a line: NAME, AUTH, AUTHPASSWORD and optionally PRIV
// and PRIVPASSWORD, separated by tabs. Throws std::invalid_argument on a
// line of another shape.
std::vector<User> ReadUsers(const std::string& text);

// What every device of a farm has in common; device `index` adds its own
// number to the texts.
struct Identity {
    std::string community = "meadow";  // empty: no SNMPv1/v2c answers at all
    bool v1 = true;                    // false: the community is answered by SNMPv2c only
    bool v3 = false;                   // answer SNMPv3 requests with Reports
    std::string enterprise;            // the maker's arc, dotted
    std::string sysObjectId;           // the family; device i answers sysObjectId.(i+1)
    std::string name = "Farm device";  // device i: "Farm device i"
    std::string location = "Farm room";
    std::string model = "Farm model";
    std::vector<User> users;  // SNMPv3 (with v3)
};

// The texts device `index` answers.
std::string DeviceName(const Identity& identity, uint32_t index);
std::string DeviceLocation(const Identity& identity, uint32_t index);
std::string DeviceModel(const Identity& identity, uint32_t index);
std::string DeviceSysObjectId(const Identity& identity, uint32_t index);

// The OIDs a device answers (dotted), for the farm's users and its tests.
std::vector<std::string> AnsweredOids(const Identity& identity);

// One device as the responder sees it.
struct DeviceId {
    uint32_t index = 0;
    uint32_t ipv4 = 0;  // host order; part of the engine id
};

// The SNMPv3 engine id of a device: the maker's enterprise number with the
// "IPv4 address" format, unique wherever the device's address is.
snmp::ber::Bytes EngineId(const Identity& identity, uint32_t ipv4);

class Responder {
public:
    // Throws std::invalid_argument when an OID of `identity` is not valid or
    // a user names an unknown protocol.
    explicit Responder(Identity identity);

    // The answer of `device` to `request`, or empty when it stays silent (not
    // SNMP, a foreign community, a version it does not serve), as snmpd does.
    // `uptimeCentiseconds` is sysUpTime and, in seconds, the engine time.
    snmp::ber::Bytes Answer(snmp::ber::ByteView request, const DeviceId& device,
                            uint32_t uptimeCentiseconds) const;

    const Identity& identity() const { return identity_; }

private:
    enum class Object {
        Descr,
        SysObjectId,
        UpTime,
        SysName,
        SysLocation,
        Name,
        NameInstance,
        Location,
        Model
    };
    struct Entry {
        snmp::ber::Bytes oid;  // the content bytes of the encoded OID
        Object object;
    };

    struct UserKeys {
        User user;
        snmp::ber::Bytes authKey, privKey;  // from the passwords, not yet localized
    };

    static UserKeys KeysOf(const User& user);
    const UserKeys* FindUser(snmp::ber::ByteView name) const;
    snmp::ber::Bytes CommunityAnswer(snmp::ber::ByteView message, const DeviceId& device,
                                     uint32_t uptime) const;
    // The Response PDU to a request PDU, nullopt for a PDU no agent answers;
    // `refusal` is an error status that answers all bindings at once.
    std::optional<snmp::ber::Bytes> PduAnswer(const snmp::ber::Tlv& pdu, bool v1, int64_t refusal,
                                              const DeviceId& device, uint32_t uptime) const;
    snmp::ber::Bytes V3Answer(snmp::ber::ByteView datagram, const DeviceId& device, uint32_t uptime) const;
    snmp::ber::Bytes ReportPdu(int64_t requestId, const char* oid) const;
    // A whole SNMPv3 message around `pdu`, encrypted and signed as `flags`
    // ask with the keys of `keys` (null for a plain message).
    snmp::ber::Bytes V3Message(int64_t msgId, uint8_t flags, const DeviceId& device, const UserKeys* keys,
                               snmp::ber::ByteView userName, snmp::ber::ByteView contextName,
                               const snmp::ber::Bytes& pdu, uint32_t uptime) const;
    // The encoded value of `object` for `device`.
    snmp::ber::Bytes Value(Object object, const DeviceId& device, uint32_t uptime) const;
    const Entry* Find(snmp::ber::ByteView oidContent) const;

    Identity identity_;
    std::vector<Entry> entries_;
    std::vector<UserKeys> users_;
    mutable uint32_t reports_ = 0;  // the usmStats counter of the Reports
    mutable uint64_t salts_ = 0;    // of the encrypted answers
};

}  // namespace lab::farm
