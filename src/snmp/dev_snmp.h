// CDevSnmp: one SNMP GET request object. It holds a target address, an OID,
// a time-out, a version and credentials; each Get... call performs one GET
// exchange with them.
//
// Defaults when nothing is set: SNMP version 1, the machine-wide default
// read community (see DefaultReadCommunity), time-out 3 seconds, no OID, no
// address. Requests from different objects may run on different threads at
// the same time.
//
// An object keeps its net-snmp session (and, for SNMPv3, the agent's engine
// id and the localised keys) from one GET to the next until the target,
// version, credentials or time-out change, so repeated GETs to one device
// cost one exchange each. Passwords and keys are wiped from memory when
// they are replaced and when the object is destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "snmp/snmp_version.h"

namespace snmp {

// The read community of requests that set none: the HKLM value
// "DefaultCommunity" under Software\Ambrel\Discovery\SNMP when present, else
// "meadow".
std::string DefaultReadCommunity();

// Why the last GET of a request object failed.
enum class GetError {
    None,
    NoAddress,       // no or an unusable target address
    NoOid,           // no or a malformed OID
    Timeout,         // no answer within the time-out
    Authentication,  // SNMPv3: unknown user, wrong password or protocol
    NoSuchObject,    // the agent has no value for the OID
    Stopped,         // the stop check asked to give up
    Other,           // any other failure (see lastErrorText)
};

class CDevSnmp {
public:
    CDevSnmp();
    // With the machine-wide default read community as the caller read it
    // (DefaultReadCommunity), for many requests that read the setting once.
    explicit CDevSnmp(const std::string& defaultCommunity);
    // OID, time-out in seconds, address text and version (1 or 3) at once.
    CDevSnmp(const char* oid, int timeoutSeconds, const char* address, int version);
    ~CDevSnmp();
    CDevSnmp(const CDevSnmp&) = delete;
    CDevSnmp& operator=(const CDevSnmp&) = delete;

    // 1: SNMPv1 (v1/v2c); 3: SNMPv3. Other values are refused (false).
    // The number 1 asks by SNMPv1.
    bool SetSnmpVersion(int version);
    // The same by version, SNMPv2c among them (a device that answers only
    // SNMPv2c).
    void SetSnmpVersion(SnmpVersion version);
    void SetReadCommunity(const char* community);
    // SNMPv3 parameters, in the order the callers hold them. The passed
    // context engine id and context name are not used: requests address the
    // agent's default context (empty context name; the context engine id is
    // the agent's own, as standard agents expect). The tag travels with the
    // credentials only. `attempts` 1 means one attempt (no retry), also for
    // SNMPv1. Codes as in protocol_codes.h; unknown codes make the later GETs
    // fail with GetError::Authentication.
    void PopulateV3Parameters(const char* contextEngineId, const char* privPassword, const char* userName,
                              const char* authPassword, const char* tag, const char* contextName,
                              int securityModel, int securityLevel, int attempts, int authProtocol,
                              int privProtocol);
    // IPv4 ("198.51.100.2"), IPv6 ("2001:db8::2", "fe80::1%eth0", full or
    // short, with or without brackets) or IPX text; an optional "/port"
    // suffix ("198.51.100.2/1161", "[2001:db8::2]/1161") selects another
    // port than 161. Only numeric addresses are accepted: transport prefixes
    // ("tcp:", "unix:"), host names and IPX texts make the GET fail with
    // GetError::NoAddress (IPX is not available on this platform).
    void SetIPOrIPXAddress(const char* address);
    // Dotted numeric OID ("1.3.6.1.2.1.1.2.0"), leading dot allowed.
    void FormPduWithOid(const char* oid);
    // Seconds per attempt; values below 1 count as 1.
    void SetTimeOut(int seconds);
    // `attempts` tries of `milliseconds` each, in place of the time-out in
    // seconds: a lost datagram then costs one try, not the whole budget.
    // A later SetTimeOut goes back to whole seconds.
    void SetAttempts(int attempts, int milliseconds);
    void SetPduAndTimeoutAndAddress(const char* oid, int timeoutSeconds, const char* address);
    // Asked on the requesting thread before each GET and at least every
    // 100 ms while one waits: once it answers true, the GET under way and
    // every later one fail with GetError::Stopped (a GET then sends
    // nothing). Empty: GETs run their whole time-out.
    void SetStopCheck(std::function<bool()> stopped);

    // Performs the GET. Null when it failed; else the value as text (OIDs in
    // dotted numeric form, octet strings as their bytes, numbers in decimal),
    // owned by this object and valid until it is destroyed, also across
    // later GETs.
    const char* SnmpGetPtrToStringValue();
    // Performs the GET. nullopt when it failed; else the value as text as
    // above, with all its bytes (an octet string may hold NUL bytes).
    std::optional<std::string> SnmpGetValue();
    // Performs the GET into `buffer` (260 bytes, zeroed by the caller):
    // 0 and the text (cut to 259 bytes) on success, nonzero on failure with
    // the buffer left as it was.
    int SnmpGetStringValue(char* buffer);

    GetError lastError() const { return lastError_; }
    const std::string& lastErrorText() const { return lastErrorText_; }

private:
    bool Get(std::string& value);
    bool Fail(GetError error, std::string text);
    bool StopAsked() const { return stopCheck_ && stopCheck_(); }
    // Opens the session for the current settings unless it is still valid.
    bool EnsureSession();
    bool OpenV1Session(const std::string& transport);
    bool OpenV3Session(const std::string& transport);
    bool PrepareV3Keys();
    void CloseSession();
    void WipeCredentials();
    long AttemptMicroseconds() const;
    // How long a request waits, for messages.
    std::string WaitText() const;
    // Settings that the open session depends on changed.
    void Invalidate() { sessionValid_ = false; }

    void* session_ = nullptr;  // net-snmp single-session handle
    bool sessionValid_ = false;
    // SNMPv3: the agent's engine id (found by discovery) and the keys.
    std::vector<unsigned char> engineId_;
    bool keysReady_ = false;
    std::vector<unsigned char> authKu_;
    std::vector<unsigned char> privKu_;
    std::vector<unsigned char> authKul_;
    std::vector<unsigned char> privKul_;

    int version_ = 1;
    bool v2c_ = false;  // version 1 asks by SNMPv2c
    std::string community_;
    std::string address_;
    std::string oid_;
    int timeoutSeconds_ = 3;
    int attempts_ = 1;
    int attemptMilliseconds_ = 0;  // 0: timeoutSeconds_ per attempt
    // SNMPv3 credentials.
    std::string userName_;
    std::string authPassword_;
    std::string privPassword_;
    std::string tag_;
    int securityLevel_ = 0;
    int authProtocol_ = 0;
    int privProtocol_ = 0;
    std::function<bool()> stopCheck_;
    // Values handed out by SnmpGetPtrToStringValue (stable addresses).
    std::deque<std::string> values_;
    GetError lastError_ = GetError::None;
    std::string lastErrorText_;
};

}  // namespace snmp
