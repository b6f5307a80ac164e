/*
 * Opens, keys and closes net-snmp's SNMPv3 sessions and turns their answers into results. A target
 * text becomes a transport specifier; a probe session with an empty user serves to discover the
 * agent's engine id; passwords become keys localised to that id, and OpenUserSession opens the
 * real session with them. The sessions share net-snmp's process-wide user list, so InstallUser has
 * to run before a library call that builds or checks a message, and CloseHandle takes the
 * session's entry out again. userListRemovals, guarded by LibraryMutex, tells a session whether
 * its last look at the list still holds.
 */
#include "snmp/usm_session.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmp/get_answer.h"
#include "snmp/protocol_codes.h"

namespace snmp::usm {

namespace {

// explicit_bzero is used because a plain memset just before the memory is freed may be optimised
// away.
void WipeUserKeys(usmUser* user) {
    if (user->authKey) ::explicit_bzero(user->authKey, user->authKeyLen);
    if (user->privKey) ::explicit_bzero(user->privKey, user->privKeyLen);
    if (user->authKeyKu) ::explicit_bzero(user->authKeyKu, user->authKeyKuLen);
    if (user->privKeyKu) ::explicit_bzero(user->privKeyKu, user->privKeyKuLen);
}

bool SameBytes(const u_char* a, size_t aLength, const u_char* b, size_t bLength) {
    // The length test comes first so that memcmp sees equal sizes, and two empty keys match
    // without their pointers, which may be null, being touched.
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

bool SameOid(const oid* a, size_t aLength, const oid* b, size_t bLength) {
    // A null OID equals another null one, or a non-null one when both lengths are 0;
    // snmp_oid_compare is not reached with a null pointer.
    if (!a || !b) return a == b || (aLength == 0 && bLength == 0);
    return snmp_oid_compare(a, aLength, b, bLength) == 0;
}

bool UserMatchesSession(const usmUser& user, const netsnmp_session& session) {
    // Engine id and name are not compared, since both callers found the user by them. What can
    // differ is the protocols and the localised keys.
    return SameOid(user.authProtocol, user.authProtocolLen, session.securityAuthProto,
                   session.securityAuthProtoLen) &&
           SameOid(user.privProtocol, user.privProtocolLen, session.securityPrivProto,
                   session.securityPrivProtoLen) &&
           SameBytes(user.authKey, user.authKeyLen, session.securityAuthLocalKey,
                     session.securityAuthLocalKeyLen) &&
           SameBytes(user.privKey, user.privKeyLen, session.securityPrivLocalKey,
                     session.securityPrivLocalKeyLen);
}

// The user without a name that engine id discovery messages are sent as.
void AddEmptyUser() {
    if (usm_get_user(nullptr, 0, "")) return;
    usmUser* user = usm_create_user();
    if (!user) return;
    // Name and protocols are heap copies because the entry owns them: usm_free_user frees them
    // along with the user.
    user->name = strdup("");
    user->secName = strdup("");
    user->authProtocol = snmp_duplicate_objid(usmNoAuthProtocol, OID_LENGTH(usmNoAuthProtocol));
    user->authProtocolLen = OID_LENGTH(usmNoAuthProtocol);
    user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, OID_LENGTH(usmNoPrivProtocol));
    user->privProtocolLen = OID_LENGTH(usmNoPrivProtocol);
    usm_add_user(user);
}

// Entries taken out of net-snmp's user list so far (guarded by
// LibraryMutex). While it stays the same, an entry that a session found or
// put there is still there: only this file removes entries.
uint64_t userListRemovals = 1;

void RemoveUser(usmUser* user) {
    // The entry leaves the list before its keys are wiped and its memory freed, so that no lookup
    // can find a dead user. The raised count makes the checkedAt of each session stale, which
    // sends it back to the list in InstallUser.
    usm_remove_user(user);
    ++userListRemovals;
    WipeUserKeys(user);
    usm_free_user(user);
}

// Removes the session's own entry from the user list (an entry that another
// session installed since stays).
void UninstallUser(void* handle) {
    netsnmp_session* session = snmp_sess_session(handle);
    // Without version 3, an engine id and a user name there is no key to look an entry up by.
    if (!session || session->version != SNMP_VERSION_3 || session->securityEngineIDLen == 0 ||
        session->securityNameLen == 0)
        return;
    usmUser* user =
        usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName);
    // Another session may have put its own keys under the same engine id and name. Removing that
    // entry would take away the user the other session relies on.
    if (!user || !UserMatchesSession(*user, *session)) return;
    RemoveUser(user);
}

// A value of a net-snmp varbind as the shared reader takes it.
WireValue WireValueOf(const netsnmp_variable_list& var) {
    WireValue value;
    value.type = var.type;
    switch (var.type) {
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
        case ASN_IPADDRESS:
            // The bytes, like the arcs below, are a view into the varbind and not a copy, so the
            // WireValue must not outlive the PDU.
            value.bytes = std::string_view(reinterpret_cast<const char*>(var.val.string), var.val_len);
            break;
        case ASN_INTEGER:
            // Widening through int64_t keeps the sign: -1 becomes 0xFFFFFFFFFFFFFFFF, which a cast
            // back to int64_t reads as -1 again.
            value.number = static_cast<uint64_t>(static_cast<int64_t>(*var.val.integer));
            break;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
        case ASN_UINTEGER:
            value.number = static_cast<unsigned long>(*var.val.integer);
            break;
        case ASN_COUNTER64:
            // net-snmp keeps the halves in unsigned longs, which may be 64 bits wide, so the low
            // half is masked before it is joined. High 1 and low 5 give 4294967301.
            value.number = (static_cast<uint64_t>(var.val.counter64->high) << 32) |
                           (var.val.counter64->low & 0xFFFFFFFFul);
            break;
        case ASN_OBJECT_ID:
            // val_len counts bytes, not arcs: with an 8-byte oid, 80 bytes are 10 arcs.
            value.arcs = std::span<const unsigned long>(var.val.objid, var.val_len / sizeof(oid));
            break;
        default:
            // Other types, such as a null or noSuchObject, carry no value; the type alone tells
            // the reader what came.
            break;
    }
    return value;
}

}  // namespace

std::optional<UdpAddress> RequestTarget(std::string_view text, std::string& why) {
    if (text.empty()) {
        why = "no target address";
        return std::nullopt;
    }
    // IPX is tried before the UDP parse so that a valid IPX address gets its own message instead
    // of being called malformed.
    if (IpxSockAddress(text).valid()) {
        why = "IPX addresses are not available on this platform";
        return std::nullopt;
    }
    const UdpAddress address(text);
    if (!address.valid() || address.get_port() == 0) {
        why = "not a numeric IPv4 or IPv6 address with an optional /port";
        return std::nullopt;
    }
    return address;
}

std::string TransportSpecifier(const UdpAddress& target) {
    const std::string port = std::to_string(target.get_port());
    const std::string host = target.ip().get_printable();
    // An IPv6 host goes in brackets because its own colons would otherwise run into the one before
    // the port.
    return target.ip().is_ipv6() ? "udp6:[" + host + "]:" + port : "udp:" + host + ":" + port;
}

const oid* AuthProtocolOid(int code, size_t& length) {
    // The OIDs returned are net-snmp's own static arrays and must not be freed. For an unknown
    // code the result is null and length stays as the caller set it.
    switch (code) {
        case kAuthHmacMd5:
            length = OID_LENGTH(usmHMACMD5AuthProtocol);
            return usmHMACMD5AuthProtocol;
        case kAuthHmacSha:
            length = OID_LENGTH(usmHMACSHA1AuthProtocol);
            return usmHMACSHA1AuthProtocol;
        case kAuthHmacSha224:
            // In these SHA-2 names the first number is the length in bits the MAC is cut to and
            // the second the hash: 128 bits of SHA-224 here.
            length = OID_LENGTH(usmHMAC128SHA224AuthProtocol);
            return usmHMAC128SHA224AuthProtocol;
        case kAuthHmacSha256:
            length = OID_LENGTH(usmHMAC192SHA256AuthProtocol);
            return usmHMAC192SHA256AuthProtocol;
        case kAuthHmacSha384:
            length = OID_LENGTH(usmHMAC256SHA384AuthProtocol);
            return usmHMAC256SHA384AuthProtocol;
        case kAuthHmacSha512:
            length = OID_LENGTH(usmHMAC384SHA512AuthProtocol);
            return usmHMAC384SHA512AuthProtocol;
        default:
            return nullptr;
    }
}

const oid* PrivProtocolOid(int code, size_t& length) {
    switch (code) {
        case kPrivCbcDes:
            length = OID_LENGTH(usmDESPrivProtocol);
            return usmDESPrivProtocol;
        case kPrivCfbAes128:
            length = OID_LENGTH(usmAESPrivProtocol);
            return usmAESPrivProtocol;
        // The protocols that net-snmp's agent and tools call "AES-192" and
        // "AES-256" (createUser, snmpget -x): the Blumenthal draft's OIDs
        // and key extension.
        case kPrivCfbAes192:
            length = OID_LENGTH(usmAES192PrivProtocol);
            return usmAES192PrivProtocol;
        case kPrivCfbAes256:
            length = OID_LENGTH(usmAES256PrivProtocol);
            return usmAES256PrivProtocol;
        default:
            return nullptr;
    }
}

std::string UserSettingsProblem(int securityLevel, int authProtocol, int privProtocol,
                                const std::string& userName) {
    size_t length = 0;
    // This test runs for each level but noAuthNoPriv, even one out of range, so a bad level
    // together with an unknown authentication code is reported as the code's problem. An empty
    // result means the settings can be used.
    if (securityLevel != kSecurityLevelNoAuthNoPriv && !AuthProtocolOid(authProtocol, length))
        return "unknown authentication protocol code " + std::to_string(authProtocol);
    if (securityLevel == kSecurityLevelAuthPriv && !PrivProtocolOid(privProtocol, length))
        return "unknown privacy protocol code " + std::to_string(privProtocol);
    if (securityLevel < kSecurityLevelNoAuthNoPriv || securityLevel > kSecurityLevelAuthPriv)
        return "unknown security level " + std::to_string(securityLevel);
    if (userName.empty()) return "no SNMPv3 user name";
    return {};
}

bool DeriveKu(int authProtocol, const std::string& password, std::vector<unsigned char>& ku) {
    size_t authLength = 0;
    const oid* auth = AuthProtocolOid(authProtocol, authLength);
    // The buffer starts at the largest size a Ku can have. generate_Ku sets length to what it
    // wrote, 20 bytes for SHA-1, and the vector is cut to that, or to nothing on failure. Ku does
    // not depend on the engine id, so one Ku can be localised for many agents.
    ku.assign(USM_AUTH_KU_LEN, 0);
    size_t length = ku.size();
    const int rc =
        generate_Ku(auth, static_cast<u_int>(authLength), reinterpret_cast<const u_char*>(password.data()),
                    password.size(), ku.data(), &length);
    if (rc != SNMPERR_SUCCESS) length = 0;
    ku.resize(length);
    return rc == SNMPERR_SUCCESS;
}

bool LocaliseKey(int authProtocol, const std::vector<unsigned char>& engineId,
                 const std::vector<unsigned char>& ku, std::vector<unsigned char>& kul) {
    size_t authLength = 0;
    const oid* auth = AuthProtocolOid(authProtocol, authLength);
    kul.assign(USM_AUTH_KU_LEN, 0);
    size_t length = kul.size();
    // Localising hashes Ku together with the engine id, so the result fits this one agent. On
    // failure kul is left wiped and empty.
    const int rc = generate_kul(auth, static_cast<u_int>(authLength), engineId.data(), engineId.size(),
                                ku.data(), ku.size(), kul.data(), &length);
    if (rc != SNMPERR_SUCCESS) {
        WipeBytes(kul);
        return false;
    }
    kul.resize(length);
    return true;
}

bool LocalisePrivKey(int authProtocol, int privProtocol, const std::vector<unsigned char>& engineId,
                     const std::vector<unsigned char>& ku, std::vector<unsigned char>& kul) {
    // USM localises the privacy key with the hash of the authentication protocol, so that protocol
    // decides how many bytes there are to start from. The ku passed in is the one derived from the
    // privacy password.
    if (!LocaliseKey(authProtocol, engineId, ku, kul)) return false;
    size_t privLength = 0;
    const oid* priv = PrivProtocolOid(privProtocol, privLength);
    const netsnmp_priv_alg_info* alg =
        priv ? sc_get_priv_alg_byoid(priv, static_cast<u_int>(privLength)) : nullptr;
    if (!alg || alg->proper_length <= 0) {
        WipeBytes(kul);
        return false;
    }
    const auto needed = static_cast<size_t>(alg->proper_length);
    // The key is handed back at its full length: the 20 bytes of SHA-1 stay 20 for AES-128, which
    // needs 16.
    if (kul.size() >= needed) return true;  // DES and AES-128 use the front of the key
    // A key shorter than the cipher's (AES-256 after SHA-1, say) is extended
    // as net-snmp's agent extends it, in place: the buffer is large enough,
    // so net-snmp allocates no copy of its own that nobody would wipe.
    size_t authLength = 0;
    const oid* auth = AuthProtocolOid(authProtocol, authLength);
    const size_t filled = kul.size();
    kul.resize(std::max<size_t>(needed, USM_PRIV_KU_LEN), 0);
    u_char* buffer = kul.data();
    // On entry length is the number of key bytes present, on return the number after extension:
    // for AES-256 after SHA-1 it goes in as 20 and has to come back as 32.
    size_t length = filled;
    const int rc = netsnmp_extend_kul(
        static_cast<u_int>(needed), const_cast<oid*>(auth), static_cast<u_int>(authLength), alg->type,
        const_cast<u_char*>(engineId.data()), static_cast<u_int>(engineId.size()), &buffer, &length,
        static_cast<u_int>(kul.size()));
    // A moved buffer or another length counts as failure even if net-snmp reports success, because
    // the code below takes the key to be in kul with exactly the needed bytes.
    if (rc != SNMPERR_SUCCESS || buffer != kul.data() || length != needed) {
        // If net-snmp did replace the buffer, the new one is heap memory that now belongs to this
        // function, so it is wiped and freed here.
        if (buffer != kul.data() && buffer) {
            ::explicit_bzero(buffer, length);
            std::free(buffer);
        }
        WipeBytes(kul);
        return false;
    }
    ::explicit_bzero(kul.data() + needed, kul.size() - needed);
    kul.resize(needed);
    return true;
}

void WipeBytes(std::vector<unsigned char>& bytes) {
    // clear only sets the size to 0 and leaves the bytes in memory, hence the wipe first. It
    // covers size() bytes, not the capacity, which is why LocalisePrivKey zeroes the tail before
    // it shrinks a key.
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

void WipeText(std::string& text) {
    // Growing to the capacity brings the remains of an earlier, longer text within reach of the
    // wipe, and does not reallocate, which would leave the old buffer behind unwiped.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

void InitSession(netsnmp_session& session, const std::string& transport, long attemptMicroseconds,
                 int attempts) {
    snmp_sess_init(&session);
    // The session borrows the string's memory, so transport must stay alive and unchanged until
    // snmp_sess_open has made its copy.
    session.peername = const_cast<char*>(transport.c_str());
    session.timeout = attemptMicroseconds;
    // net-snmp counts the repeats after the first send: 3 attempts are 2 retries, each waiting
    // attemptMicroseconds.
    session.retries = attempts - 1;
}

void* OpenProbeSession(const std::string& transport, long attemptMicroseconds, int attempts, int& error) {
    netsnmp_session settings;
    InitSession(settings, transport, attemptMicroseconds, attempts);
    settings.version = SNMP_VERSION_3;
    settings.flags |= SNMP_FLAGS_DONT_PROBE;
    settings.securityModel = USM_SEC_MODEL_NUMBER;
    settings.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    settings.securityName = const_cast<char*>("");
    settings.securityNameLen = 0;
    void* probe = snmp_sess_open(&settings);
    if (!probe) {
        // With no handle to ask, the reason is read from the settings that were passed in. error
        // is written only on this path.
        error = settings.s_snmp_errno;
        return nullptr;
    }
    // net-snmp would otherwise run its own, blocking discovery when the
    // probe is sent (the open only defers it).
    snmp_sess_session(probe)->flags |= SNMP_FLAGS_DONT_PROBE;
    AddEmptyUser();
    return probe;
}

netsnmp_pdu* NewProbePdu() {
    // The GET carries no varbind. With no engine id in it, an agent answers with a Report that
    // names its own.
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    if (!pdu) return nullptr;
    pdu->version = SNMP_VERSION_3;
    pdu->securityModel = USM_SEC_MODEL_NUMBER;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    // One zero byte is an empty C string. It has to come from the C heap because snmp_free_pdu
    // releases it with free.
    pdu->securityName = static_cast<char*>(std::calloc(1, 1));  // freed with the PDU
    pdu->securityNameLen = 0;
    return pdu;
}

void* OpenUserSession(const std::string& transport, long attemptMicroseconds, int attempts,
                      const UserSessionSettings& user, int& error) {
    size_t authLength = 0, privLength = 0;
    const oid* auth = AuthProtocolOid(user.authProtocol, authLength);
    const oid* priv = PrivProtocolOid(user.privProtocol, privLength);
    // The levels are ordered, so both authNoPriv and authPriv turn authentication on. authKul is
    // dereferenced only with authentication and privKul only with privacy, while userName and
    // engineId are needed at each level.
    const bool withAuth = user.securityLevel >= kSecurityLevelAuthNoPriv;
    const bool withPriv = user.securityLevel == kSecurityLevelAuthPriv;
    netsnmp_session settings;
    InitSession(settings, transport, attemptMicroseconds, attempts);
    settings.version = SNMP_VERSION_3;
    settings.flags |= SNMP_FLAGS_DONT_PROBE;  // the engine id is known already
    settings.securityModel = USM_SEC_MODEL_NUMBER;
    // These pointers, like the keys below, are borrowed for the open call, and net-snmp copies
    // what they point to. The casts are there because its struct has no const members.
    settings.securityName = const_cast<char*>(user.userName->data());
    settings.securityNameLen = user.userName->size();
    settings.securityEngineID = const_cast<u_char*>(user.engineId->data());
    settings.securityEngineIDLen = user.engineId->size();
    settings.securityLevel = withPriv   ? SNMP_SEC_LEVEL_AUTHPRIV
                             : withAuth ? SNMP_SEC_LEVEL_AUTHNOPRIV
                                        : SNMP_SEC_LEVEL_NOAUTH;
    if (withAuth) {
        settings.securityAuthProto = const_cast<oid*>(auth);
        settings.securityAuthProtoLen = authLength;
        // Handing over the localised key spares net-snmp the password and the derivation. It is
        // also what UserMatchesSession later compares with the list's entry.
        settings.securityAuthLocalKey = const_cast<u_char*>(user.authKul->data());
        settings.securityAuthLocalKeyLen = user.authKul->size();
    }
    if (withPriv) {
        settings.securityPrivProto = const_cast<oid*>(priv);
        settings.securityPrivProtoLen = privLength;
        settings.securityPrivLocalKey = const_cast<u_char*>(user.privKul->data());
        settings.securityPrivLocalKeyLen = user.privKul->size();
    }
    void* session = snmp_sess_open(&settings);
    if (!session) error = settings.s_snmp_errno;
    return session;
}

// net-snmp looks keys up in its process-wide USM user list (by engine id and
// user name) whenever it builds or checks a message. Two sessions may name
// the same user of the same agent with different passwords or protocols, so
// before each library call a session makes sure the list holds its own
// entry.
void InstallUser(void* handle, uint64_t* checkedAt) {
    // The list is searched entry by entry: with hundreds of sessions open the
    // search is skipped while nothing was removed since the last one.
    if (checkedAt && *checkedAt == userListRemovals) return;
    netsnmp_session* session = snmp_sess_session(handle);
    if (!session || session->version != SNMP_VERSION_3 || session->securityEngineIDLen == 0 ||
        session->securityNameLen == 0)
        return;
    usmUser* user =
        usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName);
    // Two sessions sharing a user with different keys take turns. If A checked at count 5 and B
    // then replaces A's entry, the count becomes 6; A's next call sees 5 against 6, searches again
    // and puts its own entry back, making it 7.
    if (!user || !UserMatchesSession(*user, *session)) {
        if (user) RemoveUser(user);
        // net-snmp creates a session's user only once unless told otherwise.
        session->flags &= ~SNMP_FLAGS_USER_CREATED;
        create_user_from_session(session);
    }
    // Stored last, so that a removal made just above is included. The count starts at 1, so a
    // checkedAt of 0 forces the first search; a null one means searching each time.
    if (checkedAt) *checkedAt = userListRemovals;
}

void CloseHandle(void* handle) {
    if (!handle) return;
    // The order matters: uninstalling compares the session's keys with the list's entry, so it
    // must come before they are wiped, and the wipe before snmp_sess_close frees them.
    UninstallUser(handle);
    if (netsnmp_session* session = snmp_sess_session(handle)) {
        if (session->community) ::explicit_bzero(session->community, session->community_len);
        if (session->securityAuthLocalKey)
            ::explicit_bzero(session->securityAuthLocalKey, session->securityAuthLocalKeyLen);
        if (session->securityPrivLocalKey)
            ::explicit_bzero(session->securityPrivLocalKey, session->securityPrivLocalKeyLen);
        ::explicit_bzero(session->securityAuthKey, sizeof(session->securityAuthKey));
        ::explicit_bzero(session->securityPrivKey, sizeof(session->securityPrivKey));
    }
    snmp_sess_close(handle);
}

netsnmp_pdu* NewGetPdu(const std::vector<oid>& name) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    // A GET names what it asks for in a varbind with a null value. If that cannot be added the PDU
    // is freed here, so the caller gets either a complete PDU, which it then owns, or null.
    if (pdu && !snmp_add_null_var(pdu, name.data(), name.size())) {
        snmp_free_pdu(pdu);
        return nullptr;
    }
    return pdu;
}

bool ParseOid(std::string_view text, std::vector<oid>& out) {
    out.clear();
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return false;
    size_t start = 0;
    // The <= lets a trailing dot show up as an empty last part: "1.3." yields 1, 3 and an empty
    // part, and is refused. After a proper last part start is size() + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // Ten digits are enough for 4294967295 and keep value at 9999999999 or less, so the sum
        // below cannot overflow before the 32-bit check.
        if (part.empty() || part.size() > 10) return false;
        uint64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (value > 0xFFFFFFFFull) return false;
        out.push_back(static_cast<oid>(value));
        start = end + 1;
    }
    // An OID needs at least two arcs, and net-snmp's arrays hold MAX_OID_LEN. On a false result
    // out may still contain the arcs read so far.
    return out.size() >= 2 && out.size() <= MAX_OID_LEN;
}

std::string ReportText(int reportType) {
    // The codes are the SNMPERR values net-snmp uses for USM reports; one not listed here falls
    // back to the library's own text.
    switch (reportType) {
        case SNMPERR_UNKNOWN_USER_NAME:
            return "the agent does not know the user";
        case SNMPERR_AUTHENTICATION_FAILURE:
            return "authentication failed (wrong password or protocol)";
        case SNMPERR_DECRYPTION_ERR:
            return "the agent could not decrypt the request (wrong privacy password or protocol)";
        case SNMPERR_UNSUPPORTED_SEC_LEVEL:
            return "the agent does not support the security level for this user";
        case SNMPERR_NOT_IN_TIME_WINDOW:
            return "the agent's engine time could not be synchronised";
        case SNMPERR_UNKNOWN_ENG_ID:
            return "the agent does not accept its engine id";
        default:
            return std::string("report: ") + snmp_api_errstring(reportType);
    }
}

std::string SessionErrorText(const char* prefix, int error) {
    return std::string(prefix) + ": " + snmp_api_errstring(error);
}

GetError ResponseOutcome(const netsnmp_pdu& response, std::string_view oidText, std::string& value,
                         std::string& errorText) {
    std::optional<WireValue> first;
    // Only the first varbind is looked at, as NewGetPdu asks for a single name. A response without
    // one is passed on as a null value, next to its error status.
    if (response.variables) first = WireValueOf(*response.variables);
    return AnswerOutcome(response.errstat, first ? &*first : nullptr, oidText, value, errorText);
}

}  // namespace snmp::usm
