/*
 * Answers SNMP requests as a simulated device: a datagram goes in with a device's identity and
 * uptime, and a response datagram comes out, or empty bytes when no reply is due. Answer splits by
 * version: community messages are checked against one community string, version 3 messages against
 * engine, user, digest, time and encryption. Both paths end in PduAnswer, which builds the
 * response PDU. The constructor prepares the answered OIDs and the users' password keys once, so
 * that requests compare bytes and skip the slow key derivation. The answering methods are const,
 * yet version 3 replies advance counters for reports and salts that the devices served by one
 * Responder share.
 */
#include "lab/farm_agent.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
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

// Encodes the OID and strips its tag and length, so that the result compares directly with the
// content bytes read from a request.
ber::Bytes OidContent(const std::string& text) {
    const auto encoded = ber::EncodeOid(text);
    if (!encoded) throw std::invalid_argument("device farm: not an OID: '" + text + "'");
    ber::Reader reader(*encoded);
    const auto element = reader.Expect(ber::kTagObjectId);
    return ber::Bytes(element->value.begin(), element->value.end());
}

// Works because these types share INTEGER's content encoding and differ in the tag byte: 02 01 05
// becomes 43 01 05 as TimeTicks. The input must not be empty.
ber::Bytes Retagged(ber::Bytes encoded, uint8_t tag) {
    encoded.front() = tag;
    return encoded;
}

// The view borrows the bytes and must not outlive them.
std::string_view AsText(ber::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The last arc of the maker's arc: its enterprise number.
uint32_t EnterpriseNumber(const std::string& arc) {
    // "1.2.3" gives 3; text without a dot is read whole.
    const size_t dot = arc.rfind('.');
    const std::string_view last = std::string_view(arc).substr(dot == std::string::npos ? 0 : dot + 1);
    uint32_t number = 0;
    // On text that is no number, or one too large for 32 bits, from_chars leaves number at 0, and
    // that is returned.
    std::from_chars(last.data(), last.data() + last.size(), number);
    return number;
}

// One variable binding of a request: its OID element as it came.
struct Binding {
    // Points into the bytes of the request, which must stay alive while the response is built.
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

// The last arc counts from 1 while names and locations count from 0: device 0 is "name 0" but ends
// in ".1" here.
std::string DeviceSysObjectId(const Identity& identity, uint32_t index) {
    return identity.sysObjectId + "." + std::to_string(index + 1);
}

// The order matters: the constructor pairs these OIDs by position with its list of objects. The
// sixth and seventh differ by a final ".1" and lead to the same device name, so a request for
// either form is answered.
std::vector<std::string> AnsweredOids(const Identity& identity) {
    const std::string& e = identity.enterprise;
    return {"1.3.6.1.2.1.1.1.0",         "1.3.6.1.2.1.1.2.0",         "1.3.6.1.2.1.1.3.0",
            "1.3.6.1.2.1.1.5.0",         "1.3.6.1.2.1.1.6.0",         e + ".2.3.50.1.2.3.1.2.1",
            e + ".2.3.50.1.2.3.1.2.1.1", e + ".2.3.50.1.2.4.1.4.1.1", e + ".2.3.50.1.2.3.1.3.1"};
}

// Each line holds tab-separated name, authentication and password, optionally followed by privacy
// and its password. Just the field count is checked here; KeysOf judges the contents when a
// Responder is built.
std::vector<User> ReadUsers(const std::string& text) {
    std::vector<User> users;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // For a last line without a newline this lands one past the end of the text, which ends
        // the loop.
        start = end + 1;
        if (line.empty()) continue;
        std::vector<std::string> fields;
        // Empty fields are kept, so two tabs in a row or a tab at the end still count towards the
        // 3 or 5 fields.
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (fields.size() != 3 && fields.size() != 5)
            throw std::invalid_argument("device farm: a user line has 3 or 5 fields");
        User user{fields[0], fields[1], fields[2], "", ""};
        if (fields.size() == 5) user.priv = fields[3], user.privPassword = fields[4];
        users.push_back(user);
    }
    return users;
}

// Builds nine bytes: four of enterprise number with the top bit set, one format byte, four of
// address. Enterprise 3 and address 0x0A000001 give 80 00 00 03 01 0A 00 00 01. Since the address
// is part of it, devices at different addresses have different engine ids and so different
// localized keys.
ber::Bytes EngineId(const Identity& identity, uint32_t ipv4) {
    const uint32_t enterprise = 0x80000000u | EnterpriseNumber(identity.enterprise);
    ber::Bytes id;
    for (int shift = 24; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(enterprise >> shift));
    id.push_back(0x01);  // the format: an IPv4 address follows
    for (int shift = 24; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(ipv4 >> shift));
    return id;
}

// Throws std::invalid_argument on a bad OID or user, so a Responder that exists has usable entries
// and keys.
Responder::Responder(Identity identity) : identity_(std::move(identity)) {
    const std::vector<std::string> oids = AnsweredOids(identity_);
    // Same order as AnsweredOids; change both together.
    const Object objects[] = {Object::Descr,        Object::SysObjectId, Object::UpTime,
                              Object::SysName,      Object::SysLocation, Object::Name,
                              Object::NameInstance, Object::Location,    Object::Model};
    // Guards the length of this list alone. The loop below runs over the OIDs, so AnsweredOids
    // must not return more than nine.
    static_assert(std::size(objects) == 9);
    for (size_t i = 0; i < oids.size(); ++i) entries_.push_back({OidContent(oids[i]), objects[i]});
    // The result is dropped on purpose: Value later dereferences the encoded OID of this family
    // without a check of its own.
    OidContent(identity_.sysObjectId);  // fails early on a bad family
    for (const User& user : identity_.users) users_.push_back(KeysOf(user));
}

// Matches whole OIDs: a prefix or a longer OID is not found, since the four-iterator std::equal
// also compares lengths. The pointer leads into entries_, and nullptr means that the object is not
// served.
const Responder::Entry* Responder::Find(ber::ByteView oidContent) const {
    for (const Entry& entry : entries_)
        if (std::equal(entry.oid.begin(), entry.oid.end(), oidContent.begin(), oidContent.end()))
            return &entry;
    return nullptr;
}

// Returns a complete element, tag and length included, ready to stand beside the OID in a binding.
ber::Bytes Responder::Value(Object object, const DeviceId& device, uint32_t uptime) const {
    switch (object) {
        case Object::Descr:
            return ber::EncodeOctets(DeviceModel(identity_, device.index) + ", simulated");
        case Object::SysObjectId:
            return *ber::EncodeOid(DeviceSysObjectId(identity_, device.index));
        case Object::UpTime:
            // The uptime is in hundredths of a second, the unit of TimeTicks; the version 3 code
            // divides it by 100 for the engine time.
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
    // Reached just for a value outside the cases above. With no default case, compilers can warn
    // when a new Object is left out of the switch.
    return ber::Tagged(ber::kTagNull, {});
}

ber::Bytes Responder::Answer(ber::ByteView request, const DeviceId& device, uint32_t uptime) const {
    ber::Reader outer(request);
    const auto message = outer.Expect(ber::kTagSequence);
    // The outer sequence already uses one level of nesting, hence the depth limit less one for its
    // content. Bytes after the message also mean no reply.
    if (!message || !outer.AtEnd() || !ber::IsWellFormed(message->value, ber::kMaxDepth - 1)) return {};
    ber::Reader fields(message->value);
    const auto version = fields.Integer();
    if (!version) return {};
    // Version 2c is accepted whatever the identity says, while versions 1 and 3 each need their
    // switch.
    if ((*version == ber::kWireVersion1 && identity_.v1) || *version == ber::kWireVersion2c)
        return CommunityAnswer(message->value, device, uptime);
    // Passes the whole datagram, not just the content, because the digest also covers the outer
    // tag and length.
    if (*version == ber::kWireVersion3 && identity_.v3) return V3Answer(request, device, uptime);
    return {};
}

ber::Bytes Responder::CommunityAnswer(ber::ByteView message, const DeviceId& device, uint32_t uptime) const {
    ber::Reader fields(message);
    const auto version = fields.Integer();
    const auto community = fields.Expect(ber::kTagOctetString);
    const auto pdu = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || !community || !pdu) return {};
    // An empty configured community turns off community access altogether, even for a request that
    // sends an empty one. A mismatch gets no reply rather than an error.
    if (identity_.community.empty() || AsText(community->value) != identity_.community) return {};
    const auto response = PduAnswer(*pdu, *version == ber::kWireVersion1, 0, device, uptime);
    if (!response) return {};
    return ber::Tagged(ber::kTagSequence, ber::Concat({ber::EncodeInteger(*version),
                                                       ber::EncodeOctets(identity_.community), *response}));
}

// A nonzero refusal skips the lookup and sends that status with index 0 and the request's own
// bindings. No value means no reply: the PDU is malformed or of a kind not served, such as GetBulk
// in version 1.
std::optional<ber::Bytes> Responder::PduAnswer(const ber::Tlv& pdu, bool v1, int64_t refusal,
                                               const DeviceId& device, uint32_t uptime) const {
    const uint8_t kind = pdu.tag;
    if (kind != ber::kTagGetRequest && kind != ber::kTagGetNextRequest && kind != ber::kTagSetRequest &&
        (v1 || kind != kTagGetBulkRequest))
        return std::nullopt;

    ber::Reader fieldsOfPdu(pdu.value);
    const auto requestId = fieldsOfPdu.Integer();
    // In a GetBulk request these two places hold non-repeaters and max-repetitions. They are read
    // to check the PDU's shape and do not affect the answer.
    const auto errorStatus = fieldsOfPdu.Integer();
    const auto errorIndex = fieldsOfPdu.Integer();
    const auto list = fieldsOfPdu.Expect(ber::kTagSequence);
    if (!fieldsOfPdu.ok() || !fieldsOfPdu.AtEnd() || !requestId || !errorStatus || !errorIndex || !list)
        return std::nullopt;
    std::vector<Binding> bindings;
    ber::Reader listReader(list->value);
    while (!listReader.AtEnd()) {
        const auto binding = listReader.Expect(ber::kTagSequence);
        if (!binding) return std::nullopt;
        ber::Reader pair(binding->value);
        const auto name = pair.Expect(ber::kTagObjectId);
        const auto value = pair.Next();
        // A binding is exactly a non-empty OID and one value. The value may be of any type and is
        // not used, even for Set.
        if (!name || name->value.empty() || !value || !pair.AtEnd()) return std::nullopt;
        bindings.push_back({name->value});
    }

    // SNMPv1 has no exceptions in bindings: the first object it cannot
    // serve fails the whole request and the bindings go back as they came.
    int64_t status = refusal, index = 0;
    ber::Bytes answered;
    for (size_t i = 0; status == 0 && i < bindings.size(); ++i) {
        const ber::Bytes name = ber::Tagged(ber::kTagObjectId, bindings[i].oid);
        // Just Get looks objects up. GetNext and GetBulk therefore get endOfMibView for each
        // binding outside version 1, and a walk ends at once; Set fails at its first binding.
        const Entry* entry = kind == ber::kTagGetRequest ? Find(bindings[i].oid) : nullptr;
        ber::Bytes value;
        if (entry) {
            value = Value(entry->object, device, uptime);
        } else if (v1) {
            status = kNoSuchName;
            // Error indexes count from 1: a failure at i = 2 is sent as 3. The bindings answered
            // so far are then dropped.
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
    // On an error the original list content is wrapped again unchanged. An empty request list
    // gives status 0 and an empty list.
    const ber::Bytes bindingList =
        status != 0 ? ber::Tagged(ber::kTagSequence, list->value) : ber::Tagged(ber::kTagSequence, answered);
    return ber::Tagged(ber::kTagResponse,
                       ber::Concat({ber::EncodeInteger(*requestId), ber::EncodeInteger(status),
                                    ber::EncodeInteger(index), bindingList}));
}

// --- SNMPv3 (USM) ------------------------------------------------------------

namespace {

constexpr uint8_t kFlagAuthentication = 0x01;
constexpr size_t kDigestBytes = 12;  // HMAC-MD5-96 and HMAC-SHA-96
constexpr size_t kSaltBytes = 8;
// Constant, so uptime alone moves the engine's clock; authenticated requests must carry this same
// number.
constexpr int64_t kEngineBoots = 1;
constexpr int64_t kTimeWindowSeconds = 150;
constexpr int64_t kAuthorizationError = 16;
constexpr const char* kUnsupportedSecLevelsOid = "1.3.6.1.6.3.15.1.1.1.0";
constexpr const char* kNotInTimeWindowsOid = "1.3.6.1.6.3.15.1.1.2.0";
constexpr const char* kWrongDigestsOid = "1.3.6.1.6.3.15.1.1.5.0";
constexpr const char* kDecryptionErrorsOid = "1.3.6.1.6.3.15.1.1.6.0";

// An SNMPv3 message with USM parameters, as views into the datagram.
struct V3Fields {
    int64_t msgId = 0;
    uint8_t flags = 0;
    ber::ByteView engine, user, authentication, privacy;
    int64_t boots = 0, time = 0;
    ber::Tlv scoped;
};

// Checks structure and the security model, not the user, digest or time. Leftover bytes at any
// level opened here give no value. The returned views point into the datagram, which lets callers
// find the digest's offset by subtracting pointers.
std::optional<V3Fields> ReadV3(ber::ByteView datagram) {
    ber::Reader outer(datagram);
    const auto message = outer.Expect(ber::kTagSequence);
    if (!message || !outer.AtEnd()) return std::nullopt;
    ber::Reader fields(message->value);
    const auto version = fields.Integer();
    const auto global = fields.Expect(ber::kTagSequence);
    const auto security = fields.Expect(ber::kTagOctetString);
    // Taken with any tag: a sequence is plaintext, an octet string is encrypted, and V3Answer
    // compares the tag with the flags.
    const auto scoped = fields.Next();
    if (!fields.ok() || !fields.AtEnd() || !version || *version != ber::kWireVersion3 || !global ||
        !security || !scoped)
        return std::nullopt;

    ber::Reader globalFields(global->value);
    const auto msgId = globalFields.Integer();
    const auto maxSize = globalFields.Integer();
    const auto flags = globalFields.Expect(ber::kTagOctetString);
    const auto model = globalFields.Integer();
    if (!globalFields.ok() || !globalFields.AtEnd() || !msgId || !maxSize || !flags ||
        flags->value.size() != 1 || !model || *model != kUsmSecurityModel)
        return std::nullopt;

    // The security parameters are BER inside an octet string, so they need a second reader.
    ber::Reader usmOuter(security->value);
    const auto usm = usmOuter.Expect(ber::kTagSequence);
    if (!usm || !usmOuter.AtEnd()) return std::nullopt;
    ber::Reader usmFields(usm->value);
    const auto engine = usmFields.Expect(ber::kTagOctetString);
    const auto boots = usmFields.Integer();
    const auto time = usmFields.Integer();
    const auto user = usmFields.Expect(ber::kTagOctetString);
    const auto authentication = usmFields.Expect(ber::kTagOctetString);
    const auto privacy = usmFields.Expect(ber::kTagOctetString);
    if (!usmFields.ok() || !usmFields.AtEnd() || !engine || !boots || !time || !user || !authentication ||
        !privacy)
        return std::nullopt;
    return V3Fields{*msgId,         flags->value[0], engine->value, user->value, authentication->value,
                    privacy->value, *boots,          *time,         *scoped};
}

bool SameBytes(ber::ByteView a, ber::ByteView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Whatever is not "MD5" means SHA-1 here; KeysOf has already refused names other than "MD5" and
// "SHA".
const EVP_MD* Digest(const std::string& auth) {
    return auth == "MD5" ? EVP_md5() : EVP_sha1();
}

// The user's key from a password: the password repeated over 1 MiB, hashed.
ber::Bytes PasswordToKey(const std::string& password, const EVP_MD* digest) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), digest, nullptr);
    uint8_t block[64];
    size_t at = 0;
    // Makes 16384 rounds of 64 bytes. The position runs on across blocks: with "abc" the first
    // block ends in 'a' and the next starts with 'b'. The password must not be empty, which KeysOf
    // ensures, or the remainder would divide by zero.
    for (size_t done = 0; done < (1u << 20); done += sizeof block) {
        for (uint8_t& byte : block) byte = static_cast<uint8_t>(password[at++ % password.size()]);
        EVP_DigestUpdate(context.get(), block, sizeof block);
    }
    ber::Bytes key(EVP_MD_get_size(digest));
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), key.data(), &length);
    return key;
}

// The key localized to one engine: hash(key, engine id, key).
ber::Bytes Localized(const ber::Bytes& key, ber::ByteView engine, const EVP_MD* digest) {
    // Mixing in the engine id gives one password a different key on each engine. The result has
    // the digest's size, 16 bytes for MD5 and 20 for SHA-1.
    const ber::Bytes input = ber::Concat({key, ber::Bytes(engine.begin(), engine.end()), key});
    ber::Bytes localized(EVP_MD_get_size(digest));
    unsigned length = 0;
    EVP_Digest(input.data(), input.size(), localized.data(), &length, digest, nullptr);
    return localized;
}

ber::Bytes Hmac(const ber::Bytes& key, ber::ByteView data, const EVP_MD* digest) {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(digest, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &length);
    // USM sends just the first 12 bytes of the HMAC, whichever digest is used.
    return ber::Bytes(out, out + kDigestBytes);
}

// DES-CBC and AES-128-CFB as USM uses them: no padding by the cipher (a DES
// plaintext is padded to whole blocks before).
std::optional<ber::Bytes> Cipher(bool des, bool encrypt, const uint8_t* key, const uint8_t* iv,
                                 ber::ByteView input) {
    // A static initializer runs once, before the first cipher use, even when several threads
    // arrive together.
    static const bool providers = [] {
        // DES lives in OpenSSL 3's legacy provider.
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // without this line AES and the digests could become unavailable.
        OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    (void)providers;
    // CBC without padding needs whole 8-byte blocks. AES in CFB mode takes any length.
    if (des && input.size() % 8 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    // DES reads 8 bytes of key and of vector, AES-128 reads 16 of each, so the shorter MD5 key is
    // long enough for both.
    if (EVP_CipherInit_ex(context.get(), des ? EVP_des_cbc() : EVP_aes_128_cfb128(), nullptr, key, iv,
                          encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Otherwise DES would append a padding block when encrypting, and check for and strip one when
    // decrypting.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    ber::Bytes out(input.size() + 16);
    int length = 0, last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &length, input.data(), static_cast<int>(input.size())) !=
            1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + length, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(length + last));
    return out;
}

// Writes the low 32 bits, highest byte first: 150 becomes 00 00 00 96. Higher bits are dropped.
void PutBigEndian32(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The initial vector of a message: DES mixes the salt into the key's second
// half, AES puts boots, time and salt one after the other.
std::array<uint8_t, 16> InitialVector(bool des, const ber::Bytes& key, int64_t boots, int64_t time,
                                      ber::ByteView salt) {
    // The salt must be 8 bytes, which both callers ensure. For DES the second half stays zero and
    // the cipher does not read it.
    std::array<uint8_t, 16> iv{};
    if (des) {
        for (size_t i = 0; i < 8; ++i) iv[i] = key[8 + i] ^ salt[i];
    } else {
        PutBigEndian32(iv.data(), static_cast<uint64_t>(boots));
        PutBigEndian32(iv.data() + 4, static_cast<uint64_t>(time));
        std::copy(salt.begin(), salt.end(), iv.begin() + 8);
    }
    return iv;
}

}  // namespace

// Authentication is required of every user and privacy is optional, but a named privacy protocol
// needs a password. The privacy key is derived with the authentication digest; without privacy it
// stays empty. The keys are not yet tied to an engine, since one user serves many devices.
Responder::UserKeys Responder::KeysOf(const User& user) {
    if ((user.auth != "MD5" && user.auth != "SHA") ||
        (!user.priv.empty() && user.priv != "DES" && user.priv != "AES") || user.name.empty() ||
        user.authPassword.empty() || (!user.priv.empty() && user.privPassword.empty()))
        throw std::invalid_argument("device farm: unusable SNMPv3 user '" + user.name + "'");
    UserKeys keys;
    keys.user = user;
    keys.authKey = PasswordToKey(user.authPassword, Digest(user.auth));
    if (!user.priv.empty()) keys.privKey = PasswordToKey(user.privPassword, Digest(user.auth));
    return keys;
}

// Names are compared byte for byte, and with duplicates the first user in the list wins.
const Responder::UserKeys* Responder::FindUser(ber::ByteView name) const {
    for (const UserKeys& keys : users_)
        if (SameBytes(name, ber::ByteView(reinterpret_cast<const uint8_t*>(keys.user.name.data()),
                                          keys.user.name.size())))
            return &keys;
    return nullptr;
}

ber::Bytes Responder::ReportPdu(int64_t requestId, const char* oid) const {
    // One counter serves every kind of report, so its value is the number of reports built so far,
    // not a count for the OID sent with it.
    ++reports_;
    const ber::Bytes binding = ber::Tagged(
        ber::kTagSequence,
        ber::Concat({*ber::EncodeOid(oid), Retagged(ber::EncodeInteger(reports_), kTagCounter32)}));
    return ber::Tagged(ber::kTagReport,
                       ber::Concat({ber::EncodeInteger(requestId), ber::EncodeInteger(0),
                                    ber::EncodeInteger(0), ber::Tagged(ber::kTagSequence, binding)}));
}

// Encrypts the scoped PDU first, then assembles the message, then signs it, because the digest
// must cover the encrypted bytes. The keys may be null just when the flags ask for neither
// authentication nor privacy.
ber::Bytes Responder::V3Message(int64_t msgId, uint8_t flags, const DeviceId& device, const UserKeys* keys,
                                ber::ByteView userName, ber::ByteView contextName, const ber::Bytes& pdu,
                                uint32_t uptime) const {
    const ber::Bytes engine = EngineId(identity_, device.ipv4);
    const std::string_view engineText(reinterpret_cast<const char*>(engine.data()), engine.size());
    // Hundredths to whole seconds: 12345 becomes 123.
    const int64_t time = uptime / 100;
    ber::Bytes scoped = ber::Tagged(
        ber::kTagSequence,
        ber::Concat({ber::EncodeOctets(engineText), ber::Tagged(ber::kTagOctetString, contextName), pdu}));
    ber::Bytes salt;
    if (flags & kFlagPrivacy) {
        const bool des = keys->user.priv == "DES";
        const ber::Bytes key = Localized(keys->privKey, engine, Digest(keys->user.auth));
        salt.resize(kSaltBytes);
        // Each encrypted message takes a new number, so that the initial vector changes even
        // within the same second.
        const uint64_t counter = ++salts_;
        if (des) {
            PutBigEndian32(salt.data(), static_cast<uint64_t>(kEngineBoots));
            PutBigEndian32(salt.data() + 4, counter);
            // Rounds up to whole DES blocks with zero bytes: 61 becomes 64 and 64 stays. Cipher
            // refuses other lengths, and its result is dereferenced below.
            scoped.resize((scoped.size() + 7) / 8 * 8, 0);
        } else {
            for (size_t i = 0; i < kSaltBytes; ++i) salt[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
        }
        const auto iv = InitialVector(des, key, kEngineBoots, time, salt);
        scoped = ber::Tagged(ber::kTagOctetString, *Cipher(des, true, key.data(), iv.data(), scoped));
    }
    // An authenticated message reserves 12 zero bytes for the digest now, so filling them in later
    // shifts nothing and changes no length field.
    const ber::Bytes usm =
        ber::Tagged(ber::kTagSequence,
                    ber::Concat({ber::EncodeOctets(engineText), ber::EncodeInteger(kEngineBoots),
                                 ber::EncodeInteger(time), ber::Tagged(ber::kTagOctetString, userName),
                                 ber::Tagged(ber::kTagOctetString,
                                             ber::Bytes((flags & kFlagAuthentication) ? kDigestBytes : 0, 0)),
                                 ber::Tagged(ber::kTagOctetString, salt)}));
    const ber::Bytes global = ber::Tagged(
        ber::kTagSequence, ber::Concat({ber::EncodeInteger(msgId), ber::EncodeInteger(kMaxMessageSize),
                                        ber::Tagged(ber::kTagOctetString, ber::Bytes{flags}),
                                        ber::EncodeInteger(kUsmSecurityModel)}));
    ber::Bytes message =
        ber::Tagged(ber::kTagSequence, ber::Concat({ber::EncodeInteger(ber::kWireVersion3), global,
                                                    ber::Tagged(ber::kTagOctetString, usm), scoped}));
    if (flags & kFlagAuthentication) {
        // The digest covers the whole message with its own field zeroed.
        const auto fields = ReadV3(message);
        // ReadV3 returned views into this very buffer, so the difference is the digest's offset in
        // it.
        const size_t at = static_cast<size_t>(fields->authentication.data() - message.data());
        const ber::Bytes key = Localized(keys->authKey, engine, Digest(keys->user.auth));
        const ber::Bytes digest = Hmac(key, message, Digest(keys->user.auth));
        std::copy(digest.begin(), digest.end(), message.begin() + static_cast<ptrdiff_t>(at));
    }
    return message;
}

// As an agent with these users (each allowed to read at its own security
// level) answers: engine discovery and every USM failure with a Report, a
// request of too low a level with authorizationError, any other GET with the
// device's values.
ber::Bytes Responder::V3Answer(ber::ByteView datagram, const DeviceId& device, uint32_t uptime) const {
    // The order of checks decides which report is sent: engine, user, security level, digest,
    // time, then decryption. Malformed messages get no reply.
    const auto request = ReadV3(datagram);
    if (!request) return {};
    const bool reportable = request->flags & kFlagReportable;
    const bool authenticated = request->flags & kFlagAuthentication;
    const bool encrypted = request->flags & kFlagPrivacy;
    // USM has no level with privacy but without authentication.
    if (encrypted && !authenticated) return {};

    // The request id of a plaintext scoped PDU, for the Reports.
    int64_t requestId = 0;
    ber::ByteView contextName;
    std::optional<ber::Tlv> pdu;
    // Fills pdu, contextName and requestId for the code below as well as returning success.
    const auto readScoped = [&](ber::ByteView bytes, bool padded) {
        ber::Reader outer(bytes);
        const auto scoped = outer.Expect(ber::kTagSequence);
        // A DES plaintext carries padding after the scoped PDU.
        if (!scoped || (!padded && !outer.AtEnd())) return false;
        ber::Reader fields(scoped->value);
        fields.Expect(ber::kTagOctetString);
        const auto context = fields.Expect(ber::kTagOctetString);
        pdu = fields.Next();
        if (!fields.ok() || !fields.AtEnd() || !context || !pdu) return false;
        contextName = context->value;
        ber::Reader pduFields(pdu->value);
        const auto id = pduFields.Integer();
        if (!id) return false;
        requestId = *id;
        return true;
    };
    // The scoped PDU's bytes: views into them outlive its reading.
    ber::Bytes scopedBytes;
    if (!encrypted) {
        if (request->scoped.tag != ber::kTagSequence) return {};
        // The reader gave the content without its header, so it is put back and plaintext and
        // decrypted bytes can go through the same reader.
        scopedBytes = ber::Tagged(ber::kTagSequence, request->scoped.value);
        if (!readScoped(scopedBytes, false)) return {};
    } else if (request->scoped.tag != ber::kTagOctetString) {
        return {};
    }
    // Stays silent unless the request allows reports. With keys the report is signed, without them
    // it is plain, and it is not encrypted in either case. Before decryption the request id of an
    // encrypted message is unknown and goes out as 0.
    const auto report = [&](const char* oid, const UserKeys* keys) -> ber::Bytes {
        if (!reportable) return {};
        return V3Message(request->msgId, keys ? kFlagAuthentication : 0, device, keys, request->user,
                         contextName, ReportPdu(requestId, oid), uptime);
    };

    const ber::Bytes engine = EngineId(identity_, device.ipv4);
    // This is also how discovery works: a request with an empty engine id gets a report whose
    // security fields carry the real id, boots and time.
    if (!SameBytes(request->engine, engine)) return report(kUnknownEngineIdsOid, nullptr);
    const UserKeys* keys = FindUser(request->user);
    if (!keys) return report(kUnknownUserNamesOid, nullptr);
    if (encrypted && keys->user.priv.empty()) return report(kUnsupportedSecLevelsOid, nullptr);
    if (authenticated) {
        // The length must be right before 12 bytes are zeroed at that offset, or the fill would
        // run past the field.
        if (request->authentication.size() != kDigestBytes) return report(kWrongDigestsOid, nullptr);
        // The sender computed its digest with the field zeroed, so the check repeats that on a
        // copy and leaves the received digest intact for the comparison.
        ber::Bytes zeroed(datagram.begin(), datagram.end());
        const size_t at = static_cast<size_t>(request->authentication.data() - datagram.data());
        std::fill_n(zeroed.begin() + static_cast<ptrdiff_t>(at), kDigestBytes, 0);
        const ber::Bytes key = Localized(keys->authKey, engine, Digest(keys->user.auth));
        if (!SameBytes(Hmac(key, zeroed, Digest(keys->user.auth)), request->authentication))
            return report(kWrongDigestsOid, nullptr);
        const int64_t now = uptime / 100;
        // With an uptime of 100000, now is 1000 and times from 850 to 1150 pass. The digest has
        // matched by this point, so this report can be signed with the user's key.
        if (request->boots != kEngineBoots || request->time < now - kTimeWindowSeconds ||
            request->time > now + kTimeWindowSeconds)
            return report(kNotInTimeWindowsOid, keys);
    }
    if (encrypted) {
        const bool des = keys->user.priv == "DES";
        if (request->privacy.size() != kSaltBytes) return report(kDecryptionErrorsOid, nullptr);
        const ber::Bytes key = Localized(keys->privKey, engine, Digest(keys->user.auth));
        // Uses the boots and time from the request, since the sender built its vector from those,
        // not from the clock here.
        const auto iv = InitialVector(des, key, request->boots, request->time, request->privacy);
        auto decrypted = Cipher(des, false, key.data(), iv.data(), request->scoped.value);
        if (!decrypted) return report(kDecryptionErrorsOid, nullptr);
        scopedBytes = std::move(*decrypted);
        // A wrong privacy key usually shows up here, as plaintext that does not parse. For DES,
        // bytes after the sequence are allowed as padding.
        if (!readScoped(scopedBytes, des)) return report(kDecryptionErrorsOid, nullptr);
    }

    // Reading needs the user's own level (authentication, and privacy when
    // the user has it).
    const bool levelMet = authenticated && (encrypted || keys->user.priv.empty());
    // Version 3 uses the version 2c rules for missing objects, hence false for v1.
    const auto response = PduAnswer(*pdu, false, levelMet ? 0 : kAuthorizationError, device, uptime);
    if (!response) return {};
    // The reply keeps the request's security level and drops the reportable flag, since a response
    // must not call for a report.
    return V3Message(request->msgId,
                     static_cast<uint8_t>(request->flags & (kFlagAuthentication | kFlagPrivacy)), device,
                     keys, request->user, contextName, *response, uptime);
}

}  // namespace lab::farm
