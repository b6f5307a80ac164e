// CallContext: the library-wide record of the current exported call. It is
// process-wide and unsynchronised: two exports must not run at once in one
// process, and the discovery workers only read it while a dialog is open.
#pragma once

#include <cstdint>
#include <string>

namespace caller {

// Caller modes with a meaning of their own.
inline constexpr int32_t kConfiguredCaller = -1;
inline constexpr int32_t kLegacyDiscoveryCaller141 = 141;
inline constexpr int32_t kLegacyDiscoveryCaller163 = 163;

struct CallContext {
    // -1 configured caller; 141 and 163 the legacy discovery callers; other
    // values legacy application codes.
    int32_t callerMode = 0;
    // SNMPv3 permission of the discovery dialogs (0 or 1).
    uint8_t snmpV3Allowed = 0;
    // The SNMP v1/v2c read community of the current discovery run.
    std::string callCommunity;

    static CallContext& Instance();
};

}  // namespace caller
