/*
 * Fetches the value of one OID from one agent with an SNMPv1 or SNMPv3 GET through net-snmp and
 * returns it as text. The setters store the settings and call Invalidate when a change affects the
 * open session; Get then checks the OID, opens or reuses a session, runs one exchange and turns
 * the first variable into text. For SNMPv3 an extra exchange first learns the agent's engine id,
 * to which the keys are bound. The USM user list is shared by the whole process, so a session puts
 * its own user in place under LibraryMutex before it sends, reads or handles a timeout. The mutex
 * is free while a thread waits for an answer.
 */
#include "snmp/dev_snmp.h"

#include <arpa/inet.h>
#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net/if.h>
#include <poll.h>
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/registry.h"
#include "snmp/address.h"
#include "snmp/protocol_codes.h"
#include "snmp/snmp_library.h"

namespace snmp {

namespace {

constexpr const char* kSettingsKey = "Software\\Ambrel\\Discovery\\SNMP";
constexpr const char* kDefaultCommunityValue = "DefaultCommunity";
// Used when the registry holds no string value or an empty one.
constexpr const char* kBuiltInCommunity = "meadow";
// The buffer form's callers pass 260 bytes: the text and its terminating zero.
constexpr size_t kBufferTextLimit = 259;

// Overwrites a secret held in a string, including the unused capacity that
// may still hold an older, longer secret, then empties it.
void WipeString(std::string& text) {
    // Growing to the capacity does not reallocate; it makes the spare bytes part of the string so
    // that the wipe below may write to them.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

void WipeBytes(std::vector<unsigned char>& bytes) {
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// The old text is wiped before the assignment, because a longer text could move the string to a
// new buffer and release the old one with the secret still in it. A null text leaves the secret
// empty.
void ReplaceSecret(std::string& secret, const char* text) {
    WipeString(secret);
    if (text) secret.assign(text);
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// ---- Address texts -------------------------------------------------------

// Builds the net-snmp transport specifier for an address text. The address
// is parsed as the rest of the layer parses it (numeric IPv4 or IPv6, an
// optional scope and port) and the specifier is assembled from the parsed
// parts only, so no text of the caller can select another transport (tcp:,
// unix:, ...) or a host name lookup.
std::optional<std::string> TransportForAddress(std::string_view text, std::string& why) {
    if (text.empty()) {
        why = "no target address";
        return std::nullopt;
    }
    // IPX is tested first so that it gets a reason of its own instead of the general one below.
    if (IpxSockAddress(text).valid()) {
        why = "IPX addresses are not available on this platform";
        return std::nullopt;
    }
    const UdpAddress address(text);
    if (!address.valid() || address.get_port() == 0) {
        why = "not a numeric IPv4 or IPv6 address with an optional /port";
        return std::nullopt;
    }
    const std::string port = std::to_string(address.get_port());
    const std::string host = address.ip().get_printable();
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return address.ip().is_ipv6() ? "udp6:[" + host + "]:" + port : "udp:" + host + ":" + port;
}

// ---- OIDs and values -----------------------------------------------------

bool ParseOid(std::string_view text, std::vector<oid>& out) {
    out.clear();
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return false;
    size_t start = 0;
    // The comparison includes the end so that a trailing dot yields one more, empty part and is
    // refused: in "1.3." the last round starts at 4, the size of the text. After a normal last
    // part, start is one past the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // Ten digits stay below 10^10, so the sum cannot overflow 64 bits before the range check.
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
    return out.size() >= 2 && out.size() <= MAX_OID_LEN;
}

std::string OidText(const oid* ids, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += '.';
        text += std::to_string(static_cast<unsigned long>(ids[i]));
    }
    return text;
}

// The value of a varbind as text, or the failure it stands for.
GetError ValueText(const netsnmp_variable_list& var, std::string& text) {
    switch (var.type) {
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
            // Copied by length, so zero bytes within the value are kept.
            text.assign(reinterpret_cast<const char*>(var.val.string), var.val_len);
            return GetError::None;
        case ASN_INTEGER:
            text = std::to_string(*var.val.integer);
            return GetError::None;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
        case ASN_UINTEGER:
            // These types are unsigned 32-bit numbers held in a long. The mask drops a sign
            // extension, so a stored -1 comes out as 4294967295.
            text = std::to_string(static_cast<unsigned long>(*var.val.integer) & 0xFFFFFFFFul);
            return GetError::None;
        case ASN_COUNTER64:
            // The two halves are 32 bits each: high 1 and low 5 give 4294967301.
            text = std::to_string((static_cast<uint64_t>(var.val.counter64->high) << 32) |
                                  (var.val.counter64->low & 0xFFFFFFFFul));
            return GetError::None;
        case ASN_IPADDRESS:
            // The length is checked first because four bytes are indexed below.
            if (var.val_len != 4) return GetError::Other;
            text = std::to_string(var.val.string[0]) + "." + std::to_string(var.val.string[1]) + "." +
                   std::to_string(var.val.string[2]) + "." + std::to_string(var.val.string[3]);
            return GetError::None;
        case ASN_OBJECT_ID:
            // val_len counts bytes, while OidText wants the number of arcs.
            text = OidText(var.val.objid, var.val_len / sizeof(oid));
            return GetError::None;
        // The agent answered, but with a placeholder instead of a value. Get reports this like the
        // SNMPv1 noSuchName error.
        case ASN_NULL:
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
            return GetError::NoSuchObject;
        default:
            return GetError::Other;
    }
}

// ---- SNMPv3 users ----------------------------------------------------------

void WipeUserKeys(usmUser* user) {
    // Runs before usm_free_user, while the key buffers still belong to the user.
    if (user->authKey) ::explicit_bzero(user->authKey, user->authKeyLen);
    if (user->privKey) ::explicit_bzero(user->privKey, user->privKeyLen);
    if (user->authKeyKu) ::explicit_bzero(user->authKeyKu, user->authKeyKuLen);
    if (user->privKeyKu) ::explicit_bzero(user->privKeyKu, user->privKeyKuLen);
}

// Two empty keys are equal whatever their pointers, and memcmp is not called for them, so null
// pointers are accepted there.
bool SameBytes(const u_char* a, size_t aLength, const u_char* b, size_t bLength) {
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

bool SameOid(const oid* a, size_t aLength, const oid* b, size_t bLength) {
    // snmp_oid_compare is kept away from null pointers: two nulls are equal, and a null equals a
    // non-null OID only when both lengths are zero.
    if (!a || !b) return a == b || (aLength == 0 && bLength == 0);
    return snmp_oid_compare(a, aLength, b, bLength) == 0;
}

// Engine id and name are not compared, because the callers looked the user up by them. What
// remains are the protocols and the localised keys, which differ when another object uses other
// credentials for the same user.
bool UserMatchesSession(const usmUser& user, const netsnmp_session& session) {
    return SameOid(user.authProtocol, user.authProtocolLen, session.securityAuthProto,
                   session.securityAuthProtoLen) &&
           SameOid(user.privProtocol, user.privProtocolLen, session.securityPrivProto,
                   session.securityPrivProtoLen) &&
           SameBytes(user.authKey, user.authKeyLen, session.securityAuthLocalKey,
                     session.securityAuthLocalKeyLen) &&
           SameBytes(user.privKey, user.privKeyLen, session.securityPrivLocalKey,
                     session.securityPrivLocalKeyLen);
}

// net-snmp looks keys up in its process-wide USM user list (by engine id and
// user name) whenever it builds or checks a message. Two request objects may
// name the same user of the same agent with different passwords or
// protocols, so before each library call a session makes sure the list holds
// its own entry. Caller holds LibraryMutex.
void InstallUser(void* handle) {
    netsnmp_session* session = snmp_sess_session(handle);
    // SNMPv1 sessions and the discovery probe, which has no user name, need no entry of their own
    // and leave here.
    if (!session || session->version != SNMP_VERSION_3 || session->securityEngineIDLen == 0 ||
        session->securityNameLen == 0)
        return;
    usmUser* user =
        usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName);
    if (user && UserMatchesSession(*user, *session)) return;
    if (user) {
        // The entry is unlinked before it is freed, or the process-wide list would keep a pointer
        // to released memory.
        usm_remove_user(user);
        WipeUserKeys(user);
        usm_free_user(user);
    }
    // net-snmp creates a session's user only once unless told otherwise.
    session->flags &= ~SNMP_FLAGS_USER_CREATED;
    create_user_from_session(session);
}

// The user without a name that engine id discovery messages are sent as.
// Caller holds LibraryMutex.
void AddEmptyUser() {
    // Every discovery passes here, but one entry serves them all, so a second call changes
    // nothing. InstallUser does not provide this user, as it returns early for a session without a
    // name.
    if (usm_get_user(nullptr, 0, "")) return;
    usmUser* user = usm_create_user();
    if (!user) return;
    // Names and protocol OIDs are heap copies because the user owns them and they are released
    // with it.
    user->name = strdup("");
    user->secName = strdup("");
    user->authProtocol = snmp_duplicate_objid(usmNoAuthProtocol, OID_LENGTH(usmNoAuthProtocol));
    user->authProtocolLen = OID_LENGTH(usmNoAuthProtocol);
    user->privProtocol = snmp_duplicate_objid(usmNoPrivProtocol, OID_LENGTH(usmNoPrivProtocol));
    user->privProtocolLen = OID_LENGTH(usmNoPrivProtocol);
    usm_add_user(user);
}

// Removes the session's own entry from the user list (an entry that another
// object installed since stays). Caller holds LibraryMutex.
void UninstallUser(void* handle) {
    netsnmp_session* session = snmp_sess_session(handle);
    if (!session || session->version != SNMP_VERSION_3 || session->securityEngineIDLen == 0 ||
        session->securityNameLen == 0)
        return;
    usmUser* user =
        usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName);
    if (!user || !UserMatchesSession(*user, *session)) return;
    usm_remove_user(user);
    WipeUserKeys(user);
    usm_free_user(user);
}

// Closes a session after wiping the copies of the community and keys that
// net-snmp keeps in it. Caller holds LibraryMutex.
void CloseHandle(void* handle) {
    if (!handle) return;
    // This must come before the wiping below: the user is recognised by comparing its keys with
    // the session's, and with the session's keys zeroed it would not match and would stay in the
    // list.
    UninstallUser(handle);
    // The copies are wiped before snmp_sess_close, which releases them.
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

// A GET PDU. Caller holds LibraryMutex: creation draws the process-wide
// request and message ids.
netsnmp_pdu* NewPdu() {
    return snmp_pdu_create(SNMP_MSG_GET);
}

// ---- One exchange ----------------------------------------------------------

// The state of one request. net-snmp writes `waiting` through the callback
// pointer as if it were its own synch_state when it gives up on a
// notInTimeWindow report, so that struct comes first.
struct Exchange {
    synch_state sync;
    // The SNMPERR code of the last report received, 0 when there was none.
    int reportType;
    // A copy of the engine id from the report, since the PDU is gone once the callback has
    // returned.
    u_char reportEngineId[SNMP_MAX_ENG_SIZE];
    // Stays 0 when no usable engine id arrived, which is how OpenV3Session recognises a failed
    // discovery.
    size_t reportEngineIdLength;
    // The stop check ended the wait. The request is still outstanding in
    // its session: the session must be closed while this struct lives, or
    // a later read would call back into a dead one.
    bool stopped;
};
static_assert(std::is_standard_layout_v<Exchange> && offsetof(Exchange, sync) == 0);

// Called by net-snmp from within the send, read and timeout calls, so LibraryMutex is already held
// and must not be locked here. A result of 1 says that the event was dealt with.
int OnExchangeEvent(int operation, netsnmp_session*, int reqid, netsnmp_pdu* pdu, void* magic) {
    auto* exchange = static_cast<Exchange*>(magic);
    // A retry went out: the request goes on.
    if (operation == NETSNMP_CALLBACK_OP_RESEND) return 1;
    // An answer to some other request leaves the wait going. Reports are let through whatever
    // their request id.
    if (reqid != exchange->sync.reqid && pdu && pdu->command != SNMP_MSG_REPORT) return 0;
    exchange->sync.waiting = 0;
    switch (operation) {
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            if (pdu->command == SNMP_MSG_REPORT) {
                exchange->reportType = snmpv3_get_report_type(pdu);
                exchange->sync.status = STAT_ERROR;
                // The size check keeps the copy inside the fixed array; a longer id is dropped and
                // the length keeps its earlier value.
                if (pdu->securityEngineID && pdu->securityEngineIDLen <= sizeof(exchange->reportEngineId)) {
                    std::memcpy(exchange->reportEngineId, pdu->securityEngineID, pdu->securityEngineIDLen);
                    exchange->reportEngineIdLength = pdu->securityEngineIDLen;
                }
                // net-snmp resends at once after this report (fresh engine time).
                if (exchange->reportType == SNMPERR_NOT_IN_TIME_WINDOW) exchange->sync.waiting = 1;
            } else {
                exchange->sync.status = STAT_SUCCESS;
                // The received PDU belongs to net-snmp, so a clone is kept. Whoever ran the
                // exchange must free it, as Get does through ResponseGuard.
                exchange->sync.pdu = snmp_clone_pdu(pdu);
            }
            break;
        case NETSNMP_CALLBACK_OP_TIMED_OUT:
        // Only a retry reports a failed send (the first one fails at once):
        // the address stopped being reachable, as a silent host's does once
        // the neighbour lookup gives up. It answered nothing.
        case NETSNMP_CALLBACK_OP_SEND_FAILED:
            exchange->sync.status = STAT_TIMEOUT;
            break;
        default:
            exchange->sync.status = STAT_ERROR;
            break;
    }
    return 1;
}

// How long a wait goes without asking the stop check.
constexpr int kStopSliceMilliseconds = 100;

// Waits up to `milliseconds` for `socket` to become readable, asking
// `stopped` (when set) every kStopSliceMilliseconds. The result of poll(2);
// 0 also when stopped (`exchange.stopped` tells).
int WaitReadable(int socket, int milliseconds, const std::function<bool()>& stopped, Exchange& exchange) {
    pollfd poller{socket, POLLIN, 0};
    // With no stop check to ask, a single poll covers the whole wait.
    if (!stopped) return ::poll(&poller, 1, milliseconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (stopped()) {
            exchange.stopped = true;
            return 0;
        }
        // Rounded up, so that a remaining fraction of a millisecond does not turn into a wait of
        // zero that ends too early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A wait of 250 ms runs as slices of about 100, 100 and 50 ms. Once the deadline has
        // passed the negative rest becomes 0, which still polls the socket one last time.
        const int slice = static_cast<int>(std::clamp<long>(left.count(), 0L, kStopSliceMilliseconds));
        const int ready = ::poll(&poller, 1, slice);
        // Readiness and errors return at once. A quiet slice returns 0 only if it was the last,
        // judged by the time left before it began.
        if (ready != 0 || left.count() <= kStopSliceMilliseconds) return ready;
    }
}

// Sends `pdu` (which it takes over) and waits for the outcome. The library
// lock is held for each call into net-snmp but not while waiting on the
// socket, so that other threads' requests proceed meanwhile.
void RunExchange(void* handle, netsnmp_pdu* pdu, Exchange& exchange, const std::function<bool()>& stopped) {
    // Callers hand in an uninitialised struct; this sets the report fields and flags to zero
    // before a callback can look at them.
    exchange = Exchange{};
    int socket = -1;
    {
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        // Done under the same lock as the send, so no other thread can replace the user in
        // between.
        InstallUser(handle);
        exchange.sync.waiting = 1;
        exchange.sync.reqid = snmp_sess_async_send(handle, pdu, OnExchangeEvent, &exchange);
        if (exchange.sync.reqid == 0) {
            // A request id of 0 means the send failed and the PDU is still ours to free. After a
            // successful send it belongs to net-snmp.
            snmp_free_pdu(pdu);
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
            return;
        }
        if (netsnmp_transport* transport = snmp_sess_transport(handle)) socket = transport->sock;
    }
    netsnmp_large_fd_set fds;
    // Sized for this socket, because a descriptor number may exceed what a plain fd_set can hold.
    netsnmp_large_fd_set_init(&fds, socket + 1);
    // OnExchangeEvent ends the loop by clearing waiting, from within the read or the timeout call
    // below.
    while (exchange.sync.waiting) {
        int waitMs = 1000;
        {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            int numfds = 0, block = 1;
            timeval tv{1, 0};
            NETSNMP_LARGE_FD_ZERO(&fds);
            // Asks when the session's next timeout is due. block comes back as 0 when there is
            // one, and tv then holds the time until it.
            snmp_sess_select_info2(handle, &numfds, &fds, &tv, &block);
            // Rounded up to whole milliseconds: 1500 microseconds give 2 ms. Rounding down would
            // wake before the timeout is due and go round the loop for nothing.
            if (!block) waitMs = static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
        }
        // No lock is held here, so the stop check may take its time without holding up other
        // requests.
        const int ready = WaitReadable(socket, waitMs, stopped, exchange);
        if (exchange.stopped) {
            // The request is still registered with the session and points to exchange, so the
            // caller has to close the session before exchange goes out of scope.
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
            break;
        }
        // A signal interrupted the wait; the next round asks net-snmp afresh how much time is
        // left.
        if (ready < 0 && errno == EINTR) continue;
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        // Another thread may have installed its own user while the lock was free, and both
        // checking an answer and resending use the list.
        InstallUser(handle);
        if (ready > 0) {
            NETSNMP_LARGE_FD_ZERO(&fds);
            NETSNMP_LARGE_FD_SET(socket, &fds);
            snmp_sess_read2(handle, &fds);
        } else if (ready == 0) {
            // Resends the request while retries remain, otherwise reports the timeout through the
            // callback.
            snmp_sess_timeout(handle);
        } else {
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
        }
    }
    netsnmp_large_fd_set_cleanup(&fds);
}

// Writes length only for a known code, so callers start it at 0 and take a null result as an
// unknown protocol.
const oid* AuthProtocolOid(int code, size_t& length) {
    switch (code) {
        case kAuthHmacMd5:
            length = OID_LENGTH(usmHMACMD5AuthProtocol);
            return usmHMACMD5AuthProtocol;
        case kAuthHmacSha:
            length = OID_LENGTH(usmHMACSHA1AuthProtocol);
            return usmHMACSHA1AuthProtocol;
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
        default:
            return nullptr;
    }
}

std::string ReportText(int reportType) {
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

}  // namespace

std::string DefaultReadCommunity() {
    platform::RegistryKey key;
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kSettingsKey,
                                    platform::RegistryAccess::Read, key) == 0) {
        platform::RegistryValue value;
        if (key.GetValue(kDefaultCommunityValue, value) == 0 &&
            (value.type == platform::kRegSz || value.type == platform::kRegExpandSz)) {
            // The stored data may include its terminating zero. The text is cut at the first one,
            // and c_str() supplies one when the data has none.
            std::string text(value.data.begin(), value.data.end());
            text.resize(std::strlen(text.c_str()));
            ::explicit_bzero(value.data.data(), value.data.size());
            if (!text.empty()) return text;
        }
    }
    return kBuiltInCommunity;
}

CDevSnmp::CDevSnmp() : community_(DefaultReadCommunity()) {}

CDevSnmp::CDevSnmp(const std::string& defaultCommunity) : community_(defaultCommunity) {}

// The delegated constructor supplies the default community. An unsupported version is refused by
// SetSnmpVersion and leaves the member at its starting value.
CDevSnmp::CDevSnmp(const char* objectId, int timeoutSeconds, const char* address, int version) : CDevSnmp() {
    SetSnmpVersion(version);
    SetPduAndTimeoutAndAddress(objectId, timeoutSeconds, address);
}

CDevSnmp::~CDevSnmp() {
    // Closing wipes the copies that net-snmp holds; the call after it wipes this object's own.
    CloseSession();
    WipeCredentials();
}

void CDevSnmp::WipeCredentials() {
    WipeString(community_);
    WipeString(authPassword_);
    WipeString(privPassword_);
    WipeBytes(authKu_);
    WipeBytes(privKu_);
    WipeBytes(authKul_);
    WipeBytes(privKul_);
    // Without this PrepareV3Keys would take the emptied keys as ready.
    keysReady_ = false;
}

bool CDevSnmp::SetSnmpVersion(int version) {
    if (version != kVersion1 && version != kVersion3) return false;
    // Setting the same version again keeps the open session.
    if (version != version_) Invalidate();
    version_ = version;
    return true;
}

void CDevSnmp::SetReadCommunity(const char* community) {
    ReplaceSecret(community_, community);
    Invalidate();
}

// The context engine id, context name and security model are accepted but not used. The security
// level and protocol codes are stored unchecked; PrepareV3Keys judges them when a session is
// opened. The engine id is kept, as it belongs to the agent and not to the user.
void CDevSnmp::PopulateV3Parameters(const char* /*contextEngineId*/, const char* privPassword,
                                    const char* userName, const char* authPassword, const char* tag,
                                    const char* /*contextName*/, int /*securityModel*/, int securityLevel,
                                    int attempts, int authProtocol, int privProtocol) {
    ReplaceSecret(privPassword_, privPassword);
    ReplaceSecret(authPassword_, authPassword);
    userName_ = Text(userName);
    tag_ = Text(tag);
    securityLevel_ = securityLevel;
    // At least one, because InitSession passes attempts - 1 as the number of retries.
    attempts_ = attempts < 1 ? 1 : attempts;
    authProtocol_ = authProtocol;
    privProtocol_ = privProtocol;
    // All four keys come from the old passwords. The localised ones must be emptied too, since
    // OpenV3Session reuses a localised key that is not empty.
    WipeBytes(authKu_);
    WipeBytes(privKu_);
    WipeBytes(authKul_);
    WipeBytes(privKul_);
    keysReady_ = false;
    Invalidate();
}

void CDevSnmp::SetIPOrIPXAddress(const char* address) {
    const std::string text = Text(address);
    if (text != address_) {
        // An empty engine id makes the next SNMPv3 session run discovery again, which also drops
        // the keys localised for the old engine.
        engineId_.clear();  // another agent, maybe another engine
        Invalidate();
    }
    address_ = text;
}

void CDevSnmp::FormPduWithOid(const char* oid) {
    // The text is parsed in Get, so a malformed OID shows up there. The session does not depend on
    // the OID and stays open.
    oid_ = Text(oid);
}

void CDevSnmp::SetTimeOut(int seconds) {
    // Zero milliseconds mean that the seconds apply. Leaving the millisecond mode changes the wait
    // even when the seconds are the same, so the session goes stale then as well.
    if (seconds != timeoutSeconds_ || attemptMilliseconds_ != 0) Invalidate();
    timeoutSeconds_ = seconds;
    attemptMilliseconds_ = 0;
}

void CDevSnmp::SetAttempts(int attempts, int milliseconds) {
    // Values below 1 are raised to 1. From here on the milliseconds take precedence over the
    // seconds, until SetTimeOut is called.
    const int count = attempts < 1 ? 1 : attempts;
    const int each = milliseconds < 1 ? 1 : milliseconds;
    if (count != attempts_ || each != attemptMilliseconds_) Invalidate();
    attempts_ = count;
    attemptMilliseconds_ = each;
}

long CDevSnmp::AttemptMicroseconds() const {
    // The wait for one attempt, not for all: 250 ms give 250000 and 2 s give 2000000. Seconds
    // below 1 count as 1.
    if (attemptMilliseconds_ > 0) return static_cast<long>(attemptMilliseconds_) * 1000L;
    return static_cast<long>(timeoutSeconds_ < 1 ? 1 : timeoutSeconds_) * 1000000L;
}

std::string CDevSnmp::WaitText() const {
    if (attemptMilliseconds_ > 0)
        return std::to_string(attempts_) + " attempts of " + std::to_string(attemptMilliseconds_) + " ms";
    return std::to_string(timeoutSeconds_) + " s";
}

void CDevSnmp::SetPduAndTimeoutAndAddress(const char* oid, int timeoutSeconds, const char* address) {
    FormPduWithOid(oid);
    SetTimeOut(timeoutSeconds);
    SetIPOrIPXAddress(address);
}

void CDevSnmp::SetStopCheck(std::function<bool()> stopped) {
    stopCheck_ = std::move(stopped);
}

const char* CDevSnmp::SnmpGetPtrToStringValue() {
    std::string value;
    if (!Get(value)) return nullptr;
    // The value is kept in values_ because the returned pointer refers to its text, which has to
    // outlast this call.
    values_.push_back(std::move(value));
    return values_.back().c_str();
}

// The buffer must have room for 260 bytes. A value of 300 bytes is cut to 259 and a terminating
// zero; on failure the result is 1 and the buffer is left untouched.
int CDevSnmp::SnmpGetStringValue(char* buffer) {
    if (!buffer) return Fail(GetError::Other, "no buffer"), 1;
    std::string value;
    if (!Get(value)) return 1;
    const size_t length = value.size() < kBufferTextLimit ? value.size() : kBufferTextLimit;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return 0;
}

// Returns false so that a caller can record the error and leave in one statement.
bool CDevSnmp::Fail(GetError error, std::string text) {
    lastError_ = error;
    lastErrorText_ = std::move(text);
    return false;
}

void CDevSnmp::CloseSession() {
    if (session_) {
        // The mutex is not recursive, so no caller may hold it when it closes a session.
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        CloseHandle(session_);
    }
    session_ = nullptr;
    sessionValid_ = false;
}

bool CDevSnmp::EnsureSession() {
    if (session_ && sessionValid_) return true;
    // A stale session is closed before the new one opens, which also takes its user out of the
    // shared list.
    CloseSession();
    std::string why;
    const auto transport = TransportForAddress(address_, why);
    if (!transport) return Fail(GetError::NoAddress, why);
    const bool opened = version_ == kVersion3 ? OpenV3Session(*transport) : OpenV1Session(*transport);
    if (!opened) return false;
    // Set only after a successful open, so a failed one is tried again on the next call.
    sessionValid_ = true;
    return true;
}

namespace {

// Session settings shared by both versions. Caller holds LibraryMutex
// (snmp_sess_init reads the library's defaults).
void InitSession(netsnmp_session& session, const std::string& transport, long attemptMicroseconds,
                 int attempts) {
    snmp_sess_init(&session);
    // The pointer is borrowed, so transport has to live until snmp_sess_open has copied the
    // settings.
    session.peername = const_cast<char*>(transport.c_str());
    session.timeout = attemptMicroseconds;
    // net-snmp does not count the first send: 3 attempts are 2 retries.
    session.retries = attempts - 1;
}

}  // namespace

bool CDevSnmp::OpenV1Session(const std::string& transport) {
    netsnmp_session settings;
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    InitSession(settings, transport, AttemptMicroseconds(), attempts_);
    settings.version = SNMP_VERSION_1;
    settings.community = reinterpret_cast<u_char*>(community_.data());
    settings.community_len = community_.size();
    // The session gets its own copy of the settings, the community included, so settings may go
    // out of scope.
    session_ = snmp_sess_open(&settings);
    if (!session_)
        return Fail(GetError::Other, SessionErrorText("cannot open a session", settings.s_snmp_errno));
    return true;
}

bool CDevSnmp::PrepareV3Keys() {
    if (keysReady_) return true;
    size_t authLength = 0, privLength = 0;
    const oid* auth = AuthProtocolOid(authProtocol_, authLength);
    const oid* priv = PrivProtocolOid(privProtocol_, privLength);
    // An unknown protocol code matters only at a level that uses it; without authentication any
    // code is accepted.
    if (securityLevel_ != kSecurityLevelNoAuthNoPriv && !auth)
        return Fail(GetError::Authentication,
                    "unknown authentication protocol code " + std::to_string(authProtocol_));
    if (securityLevel_ == kSecurityLevelAuthPriv && !priv)
        return Fail(GetError::Authentication,
                    "unknown privacy protocol code " + std::to_string(privProtocol_));
    if (securityLevel_ < kSecurityLevelNoAuthNoPriv || securityLevel_ > kSecurityLevelAuthPriv)
        return Fail(GetError::Authentication, "unknown security level " + std::to_string(securityLevel_));
    if (userName_.empty()) return Fail(GetError::Authentication, "no SNMPv3 user name");
    // The password-to-key step is the costly one (a megabyte of hashing);
    // it is done once per credentials, the localisation once per engine.
    auto makeKu = [&](const std::string& password, std::vector<unsigned char>& ku) {
        ku.assign(USM_AUTH_KU_LEN, 0);
        // Goes in as the size of the buffer and comes back as the length of the key.
        size_t length = ku.size();
        const int rc = generate_Ku(auth, static_cast<u_int>(authLength),
                                   reinterpret_cast<const u_char*>(password.data()), password.size(),
                                   ku.data(), &length);
        ku.resize(rc == SNMPERR_SUCCESS ? length : 0);
        return rc == SNMPERR_SUCCESS;
    };
    if (securityLevel_ >= kSecurityLevelAuthNoPriv && !makeKu(authPassword_, authKu_))
        return Fail(GetError::Authentication, "unusable authentication password (at least 8 characters)");
    // The privacy key is derived with the authentication hash too, as USM prescribes, so makeKu
    // serves both passwords.
    if (securityLevel_ == kSecurityLevelAuthPriv && !makeKu(privPassword_, privKu_))
        return Fail(GetError::Authentication, "unusable privacy password (at least 8 characters)");
    keysReady_ = true;
    return true;
}

bool CDevSnmp::OpenV3Session(const std::string& transport) {
    if (!PrepareV3Keys()) return false;

    // A known engine id is reused when a session is reopened, for instance after a new timeout,
    // which saves the extra exchange.
    if (engineId_.empty()) {
        // Engine id discovery: an unauthenticated GET with no user and no
        // variables, answered by a report that carries the agent's engine id.
        void* probe = nullptr;
        netsnmp_pdu* pdu = nullptr;
        {
            netsnmp_session settings;
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            InitSession(settings, transport, AttemptMicroseconds(), attempts_);
            settings.version = SNMP_VERSION_3;
            settings.flags |= SNMP_FLAGS_DONT_PROBE;
            settings.securityModel = USM_SEC_MODEL_NUMBER;
            settings.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            settings.securityName = const_cast<char*>("");
            settings.securityNameLen = 0;
            probe = snmp_sess_open(&settings);
            if (!probe)
                return Fail(GetError::Other,
                            SessionErrorText("cannot open a session", settings.s_snmp_errno));
            // net-snmp would otherwise run its own, blocking discovery when the
            // probe is sent (the open only defers it).
            snmp_sess_session(probe)->flags |= SNMP_FLAGS_DONT_PROBE;
            AddEmptyUser();
            pdu = NewPdu();
            pdu->version = SNMP_VERSION_3;
            pdu->securityModel = USM_SEC_MODEL_NUMBER;
            pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            pdu->securityName = static_cast<char*>(std::calloc(1, 1));  // freed with the PDU
            pdu->securityNameLen = 0;
        }
        Exchange exchange;
        RunExchange(probe, pdu, exchange, stopCheck_);
        {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            if (exchange.sync.pdu) snmp_free_pdu(exchange.sync.pdu);
            // Closed while exchange still exists and before the outcome is examined, so each
            // failure below leaves without an open probe.
            CloseHandle(probe);
        }
        if (exchange.stopped) return Fail(GetError::Stopped, "stopped before " + address_ + " answered");
        // The engine id decides, not the status: a successful discovery is answered by a report,
        // which OnExchangeEvent records as STAT_ERROR.
        if (exchange.reportEngineIdLength == 0) {
            if (exchange.sync.status == STAT_TIMEOUT)
                return Fail(GetError::Timeout, "no answer from " + address_ + " within " + WaitText() +
                                                   " (engine id discovery)");
            return Fail(GetError::Other, "the agent at " + address_ + " did not tell its engine id");
        }
        engineId_.assign(exchange.reportEngineId, exchange.reportEngineId + exchange.reportEngineIdLength);
        // Localised keys are bound to one engine id, so any left from an earlier engine are
        // dropped. The costly authKu_ and privKu_ stay valid.
        WipeBytes(authKul_);
        WipeBytes(privKul_);
    }

    size_t authLength = 0, privLength = 0;
    const oid* auth = AuthProtocolOid(authProtocol_, authLength);
    const oid* priv = PrivProtocolOid(privProtocol_, privLength);
    auto localise = [&](const std::vector<unsigned char>& ku, std::vector<unsigned char>& kul) {
        // A key already localised for this engine is reused.
        if (!kul.empty()) return true;
        kul.assign(USM_AUTH_KU_LEN, 0);
        size_t length = kul.size();
        const int rc = generate_kul(auth, static_cast<u_int>(authLength), engineId_.data(), engineId_.size(),
                                    ku.data(), ku.size(), kul.data(), &length);
        kul.resize(rc == SNMPERR_SUCCESS ? length : 0);
        return rc == SNMPERR_SUCCESS;
    };
    const bool withAuth = securityLevel_ >= kSecurityLevelAuthNoPriv;
    const bool withPriv = securityLevel_ == kSecurityLevelAuthPriv;
    if ((withAuth && !localise(authKu_, authKul_)) || (withPriv && !localise(privKu_, privKul_)))
        return Fail(GetError::Authentication, "cannot localise the keys for the agent's engine id");

    netsnmp_session settings;
    // Taken only now, since RunExchange and CloseSession lock the mutex themselves. The settings
    // below point into this object's members until the open has copied them.
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    InitSession(settings, transport, AttemptMicroseconds(), attempts_);
    settings.version = SNMP_VERSION_3;
    settings.flags |= SNMP_FLAGS_DONT_PROBE;  // the engine id is known already
    settings.securityModel = USM_SEC_MODEL_NUMBER;
    settings.securityName = userName_.data();
    settings.securityNameLen = userName_.size();
    settings.securityEngineID = engineId_.data();
    settings.securityEngineIDLen = engineId_.size();
    settings.securityLevel = withPriv   ? SNMP_SEC_LEVEL_AUTHPRIV
                             : withAuth ? SNMP_SEC_LEVEL_AUTHNOPRIV
                                        : SNMP_SEC_LEVEL_NOAUTH;
    // Without authentication the protocol and key fields keep what snmp_sess_init gave them.
    if (withAuth) {
        settings.securityAuthProto = const_cast<oid*>(auth);
        settings.securityAuthProtoLen = authLength;
        settings.securityAuthLocalKey = authKul_.data();
        settings.securityAuthLocalKeyLen = authKul_.size();
    }
    if (withPriv) {
        settings.securityPrivProto = const_cast<oid*>(priv);
        settings.securityPrivProtoLen = privLength;
        settings.securityPrivLocalKey = privKul_.data();
        settings.securityPrivLocalKeyLen = privKul_.size();
    }
    session_ = snmp_sess_open(&settings);
    if (!session_)
        return Fail(GetError::Other, SessionErrorText("cannot open a session", settings.s_snmp_errno));
    return true;
}

bool CDevSnmp::Get(std::string& value) {
    EnsureLibraryInitialised();
    lastError_ = GetError::None;
    lastErrorText_.clear();
    std::vector<oid> name;
    if (!ParseOid(oid_, name)) return Fail(GetError::NoOid, oid_.empty() ? "no OID" : "malformed OID");
    // Asked before a session is opened, as that may already start a discovery exchange.
    if (StopAsked()) return Fail(GetError::Stopped, "stopped before the request to " + address_);
    // EnsureSession has recorded the reason through Fail.
    if (!EnsureSession()) return false;

    netsnmp_pdu* pdu = nullptr;
    {
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        pdu = NewPdu();
        // The variable carries a null value, which the agent replaces with its own.
        snmp_add_null_var(pdu, name.data(), name.size());
    }
    Exchange exchange;
    RunExchange(session_, pdu, exchange, stopCheck_);
    if (exchange.stopped) {
        // The abandoned request still points to exchange, so the session is closed here, while
        // exchange lives. The next Get opens a new one.
        CloseSession();
        return Fail(GetError::Stopped, "stopped before " + address_ + " answered");
    }
    netsnmp_pdu* response = exchange.sync.pdu;
    // Frees the answer on every way out below. It locks the mutex itself, so the lock must not be
    // held when this function returns.
    struct ResponseGuard {
        netsnmp_pdu* pdu;
        ~ResponseGuard() {
            if (!pdu) return;
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            snmp_free_pdu(pdu);
        }
    } guard{response};

    switch (exchange.sync.status) {
        case STAT_SUCCESS:
            break;
        case STAT_TIMEOUT:
            return Fail(GetError::Timeout, "no answer from " + address_ + " within " + WaitText());
        default:
            // A report came instead of an answer. A time window report followed by a good answer
            // does not get here, because the later event overwrites the status.
            if (exchange.reportType != 0)
                return Fail(GetError::Authentication, ReportText(exchange.reportType));
            return Fail(GetError::Other, "the request to " + address_ + " failed");
    }
    if (!response) return Fail(GetError::Other, "no response data");
    // This is how SNMPv1 says that the OID has no value. SNMPv3 marks the variable itself instead,
    // which ValueText turns into the same error.
    if (response->errstat == SNMP_ERR_NOSUCHNAME)
        return Fail(GetError::NoSuchObject, "the agent has no value for " + oid_);
    if (response->errstat != SNMP_ERR_NOERROR)
        return Fail(GetError::Other, std::string("the agent answered: ") + snmp_errstring(response->errstat));
    // One variable was asked for, so only the first of the answer is used.
    const netsnmp_variable_list* var = response->variables;
    if (!var) return Fail(GetError::Other, "the answer holds no value");
    const GetError error = ValueText(*var, value);
    if (error == GetError::NoSuchObject) return Fail(error, "the agent has no value for " + oid_);
    if (error != GetError::None) return Fail(error, "the agent answered a value of an unsupported type");
    return true;
}

}  // namespace snmp
