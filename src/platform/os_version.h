// The operating system's version as the library asks for it. The library was
// written for a platform that treats major version 6 and above as able to do
// IPv6 discovery; this platform reports itself as major version 10.
#pragma once

namespace platform {

// The major version reported when nothing overrides it.
inline constexpr int kReportedOsMajorVersion = 10;
// Environment variable that overrides the major version (tests use it to
// play an older system); ignored unless it is a whole decimal number.
inline constexpr const char* kOsMajorVersionVariable = "DISCOVERY_OS_MAJOR";

// kReportedOsMajorVersion, or $DISCOVERY_OS_MAJOR when that is a number.
int OperatingSystemMajorVersion();

}  // namespace platform
