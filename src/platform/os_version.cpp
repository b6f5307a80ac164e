/*
 * Gives the major version from the environment when the whole text is a decimal number within int
 * range, and otherwise the built-in one: "6" gives 6, "6.1" gives 10.
 */
#include "platform/os_version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

int OperatingSystemMajorVersion() {
    const char* text = std::getenv(kOsMajorVersionVariable);
    if (!text || !*text) return kReportedOsMajorVersion;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end || errno == ERANGE || value < INT_MIN || value > INT_MAX) return kReportedOsMajorVersion;
    return static_cast<int>(value);
}

}  // namespace platform
