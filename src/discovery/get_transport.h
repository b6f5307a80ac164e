// GetTransport: what the identification pass needs of the SNMP layer, many
// GETs in flight driven from one thread, as an interface, so that the pass
// runs on snmp::GetLoop in a run and on a stand-in in a test. The contract
// is GetLoop's: `done` is called exactly once per Get, from Poll or Cancel
// on the thread that drives the transport, never from within Get.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "snmp/get_loop.h"
#include "snmp/snmp_version.h"

namespace discovery {

class GetTransport {
public:
    virtual ~GetTransport() = default;
    // One GET of `oid` at `address` (numeric IPv4 or IPv6 text, no port).
    virtual void Get(const std::string& address, snmp::SnmpVersion version, const std::string& oid,
                     snmp::GetCallback done) = 0;
    // Sends what is due, waits at most `maxWait` for answers and calls the
    // callbacks of the GETs that ended.
    virtual void Poll(std::chrono::milliseconds maxWait) = 0;
    // GETs submitted and not yet ended.
    virtual size_t Outstanding() const = 0;
    // Ends every outstanding GET with GetError::Stopped.
    virtual void Cancel() = 0;
};

// Makes the transport of one pass, for the pass's GET options.
using GetTransportFactory = std::function<std::unique_ptr<GetTransport>(const snmp::GetLoopOptions& options)>;

// The engine's transport: snmp::GetLoop behind the interface.
std::unique_ptr<GetTransport> MakeDefaultGetTransport(const snmp::GetLoopOptions& options);

}  // namespace discovery
