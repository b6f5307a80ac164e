// ambrel: a CUPS backend for device discovery only, as CUPS's SNMP backend
// is. Run without arguments (as cups-deviced runs it for `lpinfo -v` and the
// desktop's printer settings) it runs one discovery with the machine-wide
// settings and prints a device line for each of the maker's devices found;
// a queue made from such a line prints through CUPS's socket backend. Run
// with job arguments it refuses the job.
#include <cstdio>
#include <optional>
#include <string>

#include "backend_settings.h"
#include "device_listing.h"
#include "device_rows.h"
#include "machine_wide_profile.h"

namespace {

constexpr const char* kUsage = "Usage: ambrel job-id user title copies options [file]\n";

}  // namespace

int main(int argc, char** argv) {
    (void)argv;
    if (argc == 6 || argc == 7) {
        std::fputs(
            "ERROR: ambrel only lists devices and prints nothing; print through the socket backend "
            "(device URI socket://ADDRESS:9100)\n",
            stderr);
        return cups_backend::kBackendFailed;
    }
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return cups_backend::kBackendFailed;
    }
    std::string error;
    const std::optional<cups_backend::BackendSettings> settings = cups_backend::LoadBackendSettings(error);
    if (!settings) {
        std::fprintf(stderr, "ERROR: ambrel: %s\n", tool::TerminalText(error).c_str());
        return cups_backend::kBackendFailed;
    }
    std::optional<cups_backend::MachineWideProfile> profile = cups_backend::MachineWideProfile::Make(error);
    if (!profile) {
        std::fprintf(stderr, "ERROR: ambrel: %s\n", tool::TerminalText(error).c_str());
        return cups_backend::kBackendFailed;
    }
    return cups_backend::ListDevices(*settings);
}
