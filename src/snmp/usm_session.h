// Pieces of net-snmp session handling that CDevSnmp and GetLoop share:
// target addresses as net-snmp transports, the USM user entries net-snmp
// looks keys up in, key derivation, opening engine-discovery and user
// sessions, closing them without leaving secrets behind, and reading an
// answer PDU. Internal to the SNMP layer.
//
// Every function that calls into net-snmp expects the caller to hold
// LibraryMutex(), except where it says otherwise.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/address.h"
#include "snmp/dev_snmp.h"

namespace snmp::usm {

// The UDP endpoint of an address text as requests take it (numeric IPv4 or
// IPv6, optional scope and "/port"); nullopt with `why` set for anything
// else (IPX, host names, transport prefixes, port 0). No lock needed.
std::optional<UdpAddress> RequestTarget(std::string_view text, std::string& why);

// The net-snmp transport specifier of an endpoint, built from its parsed
// parts only. No lock needed.
std::string TransportSpecifier(const UdpAddress& target);

// The protocol OIDs of the protocol codes; null for an unknown code.
const oid* AuthProtocolOid(int code, size_t& length);
const oid* PrivProtocolOid(int code, size_t& length);

// Why SNMPv3 requests with these settings cannot work, or empty when they
// can. No lock needed.
std::string UserSettingsProblem(int securityLevel, int authProtocol, int privProtocol,
                                const std::string& userName);

// The password-to-key step (the costly one: pure hashing, no lock needed).
// False for an unusable password.
bool DeriveKu(int authProtocol, const std::string& password, std::vector<unsigned char>& ku);
// The localisation of a key to an engine id.
bool LocaliseKey(int authProtocol, const std::vector<unsigned char>& engineId,
                 const std::vector<unsigned char>& ku, std::vector<unsigned char>& kul);

// The localisation of the privacy key: LocaliseKey, then extended to the
// key length of the privacy protocol where the hash gives fewer bytes
// (AES-192/256), as the agent extends it.
bool LocalisePrivKey(int authProtocol, int privProtocol, const std::vector<unsigned char>& engineId,
                     const std::vector<unsigned char>& ku, std::vector<unsigned char>& kul);

// Overwrite and empty key bytes and secret texts (a text's unused capacity,
// which may still hold an older, longer secret, included). No lock needed.
void WipeBytes(std::vector<unsigned char>& bytes);
void WipeText(std::string& text);

// Session settings common to every session: transport, time per attempt
// and attempts.
void InitSession(netsnmp_session& session, const std::string& transport, long attemptMicroseconds,
                 int attempts);

// A session for engine-id discovery (no user, noAuthNoPriv, and net-snmp's
// own blocking probe switched off); null with `error` set when it fails.
void* OpenProbeSession(const std::string& transport, long attemptMicroseconds, int attempts, int& error);
// The engine-id discovery request: a GET with no user and no variables.
netsnmp_pdu* NewProbePdu();

// What a user session is opened with. The pointed-to bytes must live until
// OpenUserSession returns (net-snmp copies them).
struct UserSessionSettings {
    const std::string* userName = nullptr;
    const std::vector<unsigned char>* engineId = nullptr;
    int securityLevel = 0;
    int authProtocol = 0;
    int privProtocol = 0;
    const std::vector<unsigned char>* authKul = nullptr;
    const std::vector<unsigned char>* privKul = nullptr;
};
// An authenticated session to a known engine; null with `error` set.
void* OpenUserSession(const std::string& transport, long attemptMicroseconds, int attempts,
                      const UserSessionSettings& settings, int& error);

// Makes sure net-snmp's user list holds the session's own user entry
// (another session may have put one of the same name and engine there).
// `checkedAt`, when given, is the session's own record of its last check
// (0 for a new session): the check is skipped while no entry was removed
// since.
void InstallUser(void* handle, uint64_t* checkedAt = nullptr);
// Closes a session after wiping the copies of the community and keys that
// net-snmp keeps in it, and removes its user entry.
void CloseHandle(void* handle);

// A GET PDU of one OID (parsed); net-snmp draws the request id.
netsnmp_pdu* NewGetPdu(const std::vector<oid>& name);
// A dotted OID text as net-snmp's arcs; false for a malformed one. No lock
// needed.
bool ParseOid(std::string_view text, std::vector<oid>& out);

// The texts of USM reports and of failed session opens.
std::string ReportText(int reportType);
std::string SessionErrorText(const char* prefix, int error);

// How a GET of `oidText` ended from its Response PDU (see AnswerOutcome).
// No lock needed (the PDU is the caller's).
GetError ResponseOutcome(const netsnmp_pdu& response, std::string_view oidText, std::string& value,
                         std::string& errorText);

}  // namespace snmp::usm
