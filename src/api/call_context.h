// CallContext: the record of the current exported call, kept between exports
// as the original frame keeps it (IsControllerCompatible loads the language
// library of the last caller). Only the exports read and write it; what they
// call gets a caller::Caller built from it. Process-wide and unsynchronised:
// two exports must not run at once in one process.
#pragma once

#include <cstdint>
#include <string>

#include "caller/caller.h"

namespace api {

// How the last discovery dialog of the exports ended.
enum class DiscoveryDialogEnd {
    NotShown,  // refused, or no window could be shown
    Ok,
    Cancelled,
};

struct CallContext {
    // -1 configured caller; 141 and 163 the legacy discovery callers; other
    // values legacy application codes.
    int32_t callerMode = 0;
    // SNMPv3 permission of the discovery dialogs (0 or 1).
    uint8_t snmpV3Allowed = 0;
    // The SNMP v1/v2c read community of the last discovery.
    std::string callCommunity;
    // The export answers 1 after OK and after Cancel alike (drivers rely on
    // that); a caller of the library's own that must tell them apart reads
    // this after the call.
    DiscoveryDialogEnd lastDiscoveryEnd = DiscoveryDialogEnd::NotShown;

    static CallContext& Instance();

    // The caller value of the call as recorded now.
    caller::Caller CurrentCaller() const;
};

}  // namespace api
