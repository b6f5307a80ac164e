// GetLoop: many SNMP GETs in flight at once, driven by one thread.
//
// A discovery run identifies thousands of devices, each by a short series of
// GETs one after the other. Rather than a thread and a blocking session per
// device, the run's identification thread owns one loop: it submits GETs,
// and each GET's callback (called from Poll on that same thread) submits the
// device's next one.
//
// SNMPv1/v2c requests are encoded and read with the project's own BER code
// on sockets the loop owns (one per address family), matched by request id,
// source address, version and community. SNMPv3: the engine-discovery probe
// goes out on those sockets too (its Report tells the engine id and clock),
// and the authenticated GETs go through one net-snmp session per agent while
// it is asked; the password-to-key step runs once per loop and the
// localisation once per engine id, and every key is wiped when the loop ends.
//
// Each GET has the same budget of tries as a CDevSnmp request with
// SetAttempts: `attempts` sends of `attemptMilliseconds` each.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "snmp/dev_snmp.h"
#include "snmp/snmp_version.h"

namespace snmp {

// The SNMPv3 user of every SNMPv3 GET of one loop (codes as in
// protocol_codes.h). The passwords are copied in and wiped by the loop.
struct UsmUser {
    std::string name;
    std::string authPassword;
    std::string privPassword;
    int securityLevel = 0;
    int authProtocol = 0;
    int privProtocol = 0;
};

// What one GET gave: the value as CDevSnmp's text form (OIDs dotted, octet
// strings as their bytes, numbers in decimal), or why it failed.
struct GetResult {
    GetError error = GetError::None;
    std::string value;
    std::string errorText;

    bool ok() const { return error == GetError::None; }
};

using GetCallback = std::function<void(GetResult result)>;

struct GetLoopOptions {
    // SNMPv1/v2c community of every community GET.
    std::string community;
    // SNMPv3 user; only used by SNMPv3 GETs.
    UsmUser user;
    int attempts = 5;
    int attemptMilliseconds = 600;
};

// Counts a loop keeps of its costly SNMPv3 steps and its sessions.
struct GetLoopStats {
    size_t keyDerivations = 0;    // password-to-key steps (one per password at most)
    size_t keyLocalisations = 0;  // one per key and engine id at most
    size_t v3SessionsOpened = 0;  // engine-discovery and user sessions, in all
    size_t v3SessionsOpen = 0;    // now
    size_t v3SessionLimit = 0;    // open at once at most (0 before the first SNMPv3 GET)
};

class GetLoop {
public:
    explicit GetLoop(GetLoopOptions options);
    ~GetLoop();
    GetLoop(const GetLoop&) = delete;
    GetLoop& operator=(const GetLoop&) = delete;

    // Starts one GET of `oid` at `address` (numeric IPv4 or IPv6 text, with
    // an optional scope and "/port", as CDevSnmp::SetIPOrIPXAddress takes
    // it) by `version`. `done` is called exactly once, from Poll or
    // Cancel, never from within Get; when Get throws (std::bad_alloc) the
    // GET was not started and `done` is never called.
    void Get(const std::string& address, SnmpVersion version, const std::string& oid, GetCallback done);

    // Sends what is due, waits at most `maxWait` for answers, reads every
    // answer that arrived and calls the callbacks of the GETs that ended.
    // Returns at once when nothing is outstanding. Callbacks may call Get
    // and Cancel. An exception from a callback leaves Poll; the callbacks
    // still due are called by the next Poll or Cancel. A failed allocation
    // throws std::bad_alloc (after the callbacks due were called).
    void Poll(std::chrono::milliseconds maxWait);

    // GETs submitted and not yet ended.
    size_t Outstanding() const;

    // Ends every outstanding GET with GetError::Stopped at once (results
    // already in are still delivered as they are) and closes the SNMPv3
    // sessions. The destructor does the same.
    void Cancel();

    GetLoopStats Stats() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace snmp
