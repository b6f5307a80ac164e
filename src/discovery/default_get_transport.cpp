// The engine's transport. The SNMP layer's loop is built in when it is there
// (DISCOVERY_HAVE_GET_LOOP, set by the build); until then the pass runs its
// GETs one after the other.
#include "discovery/get_transport.h"

namespace discovery {

#ifndef DISCOVERY_HAVE_GET_LOOP
std::unique_ptr<GetTransport> MakeDefaultGetTransport(const snmp::GetLoopOptions& options,
                                                      const std::atomic<bool>& stop) {
    return MakeSerialGetTransport(options, stop);
}
#endif

}  // namespace discovery
