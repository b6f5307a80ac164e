// CDevSnmp: one SNMP GET request object. It holds a target address, an OID,
// a time-out, a version and credentials; each Get... call performs one GET
// exchange with them.
//
// Defaults when nothing is set: SNMP version 1, the machine-wide default
// read community (see DefaultReadCommunity), time-out 3 seconds, no OID, no
// address. Requests from different objects may run on different threads at
// the same time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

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
    Other,           // any other failure (see lastErrorText)
};

class CDevSnmp {
public:
    CDevSnmp();
    // OID, time-out in seconds, address text and version (1 or 3) at once.
    CDevSnmp(const char* oid, int timeoutSeconds, const char* address, int version);
    ~CDevSnmp();
    CDevSnmp(const CDevSnmp&) = delete;
    CDevSnmp& operator=(const CDevSnmp&) = delete;

    // 1: SNMPv1 (v1/v2c); 3: SNMPv3. Other values are refused (false).
    bool SetSnmpVersion(int version);
    void SetReadCommunity(const char* community);
    // SNMPv3 parameters, in the order the callers hold them. The context
    // engine id and context name stay empty on the wire whatever is passed;
    // the tag travels with the credentials only. `attempts` 1 means one
    // attempt (no retry). Codes as in protocol_codes.h; unknown codes make
    // the later GETs fail.
    void PopulateV3Parameters(const char* contextEngineId, const char* privPassword, const char* userName,
                              const char* authPassword, const char* tag, const char* contextName,
                              int securityModel, int securityLevel, int attempts, int authProtocol,
                              int privProtocol);
    // IPv4 ("198.51.100.2"), IPv6 ("2001:db8::2", "fe80::1%eth0", full or
    // short, with or without brackets) or IPX text; an optional "/port"
    // suffix selects another port than 161.
    void SetIPOrIPXAddress(const char* address);
    // Dotted numeric OID ("1.3.6.1.2.1.1.2.0"), leading dot allowed.
    void FormPduWithOid(const char* oid);
    void SetTimeOut(int seconds);
    void SetPduAndTimeoutAndAddress(const char* oid, int timeoutSeconds, const char* address);

    // Performs the GET. Null when it failed; else the value as text (OIDs in
    // dotted numeric form, octet strings as their bytes, numbers in decimal),
    // owned by this object and valid until it is destroyed, also across
    // later GETs.
    const char* SnmpGetPtrToStringValue();
    // Performs the GET into `buffer` (260 bytes, zeroed by the caller):
    // 0 and the text (cut to 259 bytes) on success, nonzero on failure with
    // the buffer left as it was.
    int SnmpGetStringValue(char* buffer);

    GetError lastError() const { return lastError_; }
    const std::string& lastErrorText() const { return lastErrorText_; }

private:
    bool Get(std::string& value);

    int version_ = 1;
    std::string community_;
    std::string address_;
    std::string oid_;
    int timeoutSeconds_ = 3;
    int attempts_ = 1;
    // SNMPv3 credentials.
    std::string userName_;
    std::string authPassword_;
    std::string privPassword_;
    std::string tag_;
    int securityLevel_ = 0;
    int authProtocol_ = 0;
    int privProtocol_ = 0;
    // Values handed out by SnmpGetPtrToStringValue (stable addresses).
    std::deque<std::string> values_;
    GetError lastError_ = GetError::None;
    std::string lastErrorText_;
};

}  // namespace snmp
