// The steps that the exports share: loading the caller's configuration, the
// SNMPv3 permission it grants, and the printer-data check.
#pragma once

#include <cstdint>

namespace api {

// The default printer-data value that holds the read community.
inline constexpr const char* kDefaultCommunityValueName = "SNMP Community";

// Loads `binPath` into the shared configuration model; false when there is
// no model or the load fails (a null path fails).
bool LoadCallerConfiguration(const char* binPath);

// 1 when the loaded configuration's "SNMP" check is exactly "v1:v2:v3".
uint8_t SnmpV3PermissionFromConfiguration();

// Reads the printer's community value once (by the name the configuration
// loaded so far gives, else "SNMP Community") and answers with the export
// result that the read implies: LD_ERROR_SUCCESS for success, more data or
// not found; LD_ERROR_DRIVER_NULL for an invalid handle; LD_ERROR_OTHER_VALUE
// otherwise.
int32_t CheckPrinterData(void* hDriver);

}  // namespace api
