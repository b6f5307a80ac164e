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
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/registry.h"
#include "snmp/address.h"
#include "snmp/protocol_codes.h"
#include "snmp/snmp_library.h"
#include "snmp/usm_session.h"

namespace snmp {

namespace {

constexpr const char* kSettingsKey = "Software\\Ambrel\\Discovery\\SNMP";
constexpr const char* kDefaultCommunityValue = "DefaultCommunity";
// Used when the registry holds no string value or an empty one.
constexpr const char* kBuiltInCommunity = "meadow";
// The buffer form's callers pass 260 bytes: the text and its terminating zero.
constexpr size_t kBufferTextLimit = 259;

void ReplaceSecret(std::string& secret, const char* text) {
    usm::WipeText(secret);
    if (text) secret.assign(text);
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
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
    exchange = Exchange{};
    int socket = -1;
    {
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        usm::InstallUser(handle);
        exchange.sync.waiting = 1;
        exchange.sync.reqid = snmp_sess_async_send(handle, pdu, OnExchangeEvent, &exchange);
        if (exchange.sync.reqid == 0) {
            snmp_free_pdu(pdu);
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
            return;
        }
        if (netsnmp_transport* transport = snmp_sess_transport(handle)) socket = transport->sock;
    }
    netsnmp_large_fd_set fds;
    netsnmp_large_fd_set_init(&fds, socket + 1);
    while (exchange.sync.waiting) {
        int waitMs = 1000;
        {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            int numfds = 0, block = 1;
            timeval tv{1, 0};
            NETSNMP_LARGE_FD_ZERO(&fds);
            snmp_sess_select_info2(handle, &numfds, &fds, &tv, &block);
            if (!block) waitMs = static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
        }
        const int ready = WaitReadable(socket, waitMs, stopped, exchange);
        if (exchange.stopped) {
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
            break;
        }
        if (ready < 0 && errno == EINTR) continue;
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        usm::InstallUser(handle);
        if (ready > 0) {
            NETSNMP_LARGE_FD_ZERO(&fds);
            NETSNMP_LARGE_FD_SET(socket, &fds);
            snmp_sess_read2(handle, &fds);
        } else if (ready == 0) {
            snmp_sess_timeout(handle);
        } else {
            exchange.sync.waiting = 0;
            exchange.sync.status = STAT_ERROR;
        }
    }
    netsnmp_large_fd_set_cleanup(&fds);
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
    usm::WipeText(community_);
    usm::WipeText(authPassword_);
    usm::WipeText(privPassword_);
    usm::WipeBytes(authKu_);
    usm::WipeBytes(privKu_);
    usm::WipeBytes(authKul_);
    usm::WipeBytes(privKul_);
    keysReady_ = false;
}

bool CDevSnmp::SetSnmpVersion(int version) {
    if (version != kVersion1 && version != kVersion3) return false;
    if (version != version_ || v2c_) Invalidate();
    version_ = version;
    v2c_ = false;
    return true;
}

void CDevSnmp::SetSnmpVersion(SnmpVersion version) {
    const int number = VersionNumber(version);
    const bool v2c = version == SnmpVersion::V2c;
    if (number != version_ || v2c != v2c_) Invalidate();
    version_ = number;
    v2c_ = v2c;
}

void CDevSnmp::SetReadCommunity(const char* community) {
    ReplaceSecret(community_, community);
    Invalidate();
}

void CDevSnmp::PopulateV3Parameters(const char* /*contextEngineId*/, const char* privPassword,
                                    const char* userName, const char* authPassword, const char* tag,
                                    const char* /*contextName*/, int /*securityModel*/, int securityLevel,
                                    int attempts, int authProtocol, int privProtocol) {
    ReplaceSecret(privPassword_, privPassword);
    ReplaceSecret(authPassword_, authPassword);
    userName_ = Text(userName);
    tag_ = Text(tag);
    securityLevel_ = securityLevel;
    attempts_ = attempts < 1 ? 1 : attempts;
    authProtocol_ = authProtocol;
    privProtocol_ = privProtocol;
    usm::WipeBytes(authKu_);
    usm::WipeBytes(privKu_);
    usm::WipeBytes(authKul_);
    usm::WipeBytes(privKul_);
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

std::optional<std::string> CDevSnmp::SnmpGetValue() {
    std::string value;
    if (!Get(value)) return std::nullopt;
    return value;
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
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        usm::CloseHandle(session_);
        // The close wiped the localised keys net-snmp was given (it keeps
        // the caller's buffers): the next session localises them again.
        usm::WipeBytes(authKul_);
        usm::WipeBytes(privKul_);
    }
    session_ = nullptr;
    sessionValid_ = false;
}

bool CDevSnmp::EnsureSession() {
    if (session_ && sessionValid_) return true;
    CloseSession();
    std::string why;
    const auto target = usm::RequestTarget(address_, why);
    if (!target) return Fail(GetError::NoAddress, why);
    const std::string transport = usm::TransportSpecifier(*target);
    const bool opened = version_ == kVersion3 ? OpenV3Session(transport) : OpenV1Session(transport);
    if (!opened) return false;
    sessionValid_ = true;
    return true;
}

bool CDevSnmp::OpenV1Session(const std::string& transport) {
    netsnmp_session settings;
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    usm::InitSession(settings, transport, AttemptMicroseconds(), attempts_);
    settings.version = v2c_ ? SNMP_VERSION_2c : SNMP_VERSION_1;
    settings.community = reinterpret_cast<u_char*>(community_.data());
    settings.community_len = community_.size();
    session_ = snmp_sess_open(&settings);
    if (!session_)
        return Fail(GetError::Other, usm::SessionErrorText("cannot open a session", settings.s_snmp_errno));
    return true;
}

bool CDevSnmp::PrepareV3Keys() {
    if (keysReady_) return true;
    const std::string problem =
        usm::UserSettingsProblem(securityLevel_, authProtocol_, privProtocol_, userName_);
    if (!problem.empty()) return Fail(GetError::Authentication, problem);
    // The password-to-key step is the costly one (a megabyte of hashing);
    // it is done once per credentials, the localisation once per engine.
    if (securityLevel_ >= kSecurityLevelAuthNoPriv && !usm::DeriveKu(authProtocol_, authPassword_, authKu_))
        return Fail(GetError::Authentication, "unusable authentication password (at least 8 characters)");
    if (securityLevel_ == kSecurityLevelAuthPriv && !usm::DeriveKu(authProtocol_, privPassword_, privKu_))
        return Fail(GetError::Authentication, "unusable privacy password (at least 8 characters)");
    keysReady_ = true;
    return true;
}

bool CDevSnmp::OpenV3Session(const std::string& transport) {
    if (!PrepareV3Keys()) return false;

    if (engineId_.empty()) {
        // Engine id discovery: an unauthenticated GET with no user and no
        // variables, answered by a report that carries the agent's engine id.
        void* probe = nullptr;
        netsnmp_pdu* pdu = nullptr;
        {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            int error = 0;
            probe = usm::OpenProbeSession(transport, AttemptMicroseconds(), attempts_, error);
            if (!probe) return Fail(GetError::Other, usm::SessionErrorText("cannot open a session", error));
            pdu = usm::NewProbePdu();
        }
        Exchange exchange;
        if (pdu) RunExchange(probe, pdu, exchange, stopCheck_);
        {
            const std::lock_guard<std::mutex> lock(LibraryMutex());
            if (exchange.sync.pdu) snmp_free_pdu(exchange.sync.pdu);
            usm::CloseHandle(probe);
        }
        if (!pdu) throw std::bad_alloc();
        if (exchange.stopped) return Fail(GetError::Stopped, "stopped before " + address_ + " answered");
        if (exchange.reportEngineIdLength == 0) {
            if (exchange.sync.status == STAT_TIMEOUT)
                return Fail(GetError::Timeout, "no answer from " + address_ + " within " + WaitText() +
                                                   " (engine id discovery)");
            return Fail(GetError::Other, "the agent at " + address_ + " did not tell its engine id");
        }
        engineId_.assign(exchange.reportEngineId, exchange.reportEngineId + exchange.reportEngineIdLength);
        usm::WipeBytes(authKul_);
        usm::WipeBytes(privKul_);
    }

    const bool withAuth = securityLevel_ >= kSecurityLevelAuthNoPriv;
    const bool withPriv = securityLevel_ == kSecurityLevelAuthPriv;
    const std::lock_guard<std::mutex> lock(LibraryMutex());
    const bool authReady =
        !withAuth || !authKul_.empty() || usm::LocaliseKey(authProtocol_, engineId_, authKu_, authKul_);
    const bool privReady = !withPriv || !privKul_.empty() ||
                           usm::LocalisePrivKey(authProtocol_, privProtocol_, engineId_, privKu_, privKul_);
    if (!authReady || !privReady)
        return Fail(GetError::Authentication, "cannot localise the keys for the agent's engine id");

    usm::UserSessionSettings user;
    user.userName = &userName_;
    user.engineId = &engineId_;
    user.securityLevel = securityLevel_;
    user.authProtocol = authProtocol_;
    user.privProtocol = privProtocol_;
    user.authKul = &authKul_;
    user.privKul = &privKul_;
    int error = 0;
    session_ = usm::OpenUserSession(transport, AttemptMicroseconds(), attempts_, user, error);
    if (!session_) return Fail(GetError::Other, usm::SessionErrorText("cannot open a session", error));
    return true;
}

bool CDevSnmp::Get(std::string& value) {
    EnsureLibraryInitialised();
    lastError_ = GetError::None;
    lastErrorText_.clear();
    std::vector<oid> name;
    if (!usm::ParseOid(oid_, name)) return Fail(GetError::NoOid, oid_.empty() ? "no OID" : "malformed OID");
    if (StopAsked()) return Fail(GetError::Stopped, "stopped before the request to " + address_);
    if (!EnsureSession()) return false;

    netsnmp_pdu* pdu = nullptr;
    {
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        pdu = usm::NewGetPdu(name);
    }
    if (!pdu) throw std::bad_alloc();
    Exchange exchange;
    RunExchange(session_, pdu, exchange, stopCheck_);
    if (exchange.stopped) {
        CloseSession();
        return Fail(GetError::Stopped, "stopped before " + address_ + " answered");
    }
    netsnmp_pdu* response = exchange.sync.pdu;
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
            if (exchange.reportType != 0)
                return Fail(GetError::Authentication, usm::ReportText(exchange.reportType));
            return Fail(GetError::Other, "the request to " + address_ + " failed");
    }
    if (!response) return Fail(GetError::Other, "no response data");
    std::string text;
    const GetError error = usm::ResponseOutcome(*response, oid_, value, text);
    if (error != GetError::None) return Fail(error, std::move(text));
    return true;
}

}  // namespace snmp
