// ambrel: a CUPS backend for device discovery only, as CUPS's SNMP backend
// is. Run without arguments (as cups-deviced runs it for `lpinfo -v` and the
// desktop's printer settings) it runs one discovery with the machine-wide
// settings and prints a device line for each of the maker's devices found;
// a queue made from such a line prints through CUPS's socket backend. Run
// with job arguments it refuses the job.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "backend_settings.h"
#include "device_listing.h"
#include "device_rows.h"
#include "machine_wide_profile.h"
#include "platform/module_loader.h"

namespace {

constexpr const char* kUsage = "Usage: ambrel job-id user title copies options [file]\n";

// The library's private module folder as seen from the backend's folder of
// an installation (set by the install rules); the build tree has the
// modules beside the program.
#ifndef DISCOVERY_MODULES_FROM_BACKEND
#define DISCOVERY_MODULES_FROM_BACKEND "."
#endif

// The installed backend lives among CUPS's backends, away from the modules
// its run loads (the language library, the SNMPv3 support): their folder is
// added to the folders the module search looks in.
void AddInstalledModuleFolder() {
    std::string folders = platform::OwnModuleFolder();
    folders.append("/").append(DISCOVERY_MODULES_FROM_BACKEND);
    if (const char* extra = std::getenv("DISCOVERY_LIBRARY_PATH"); extra && *extra)
        folders.append(":").append(extra);
    ::setenv("DISCOVERY_LIBRARY_PATH", folders.c_str(), 1);
}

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
    AddInstalledModuleFolder();
    std::optional<cups_backend::MachineWideProfile> profile = cups_backend::MachineWideProfile::Make(error);
    if (!profile) {
        std::fprintf(stderr, "ERROR: ambrel: %s\n", tool::TerminalText(error).c_str());
        return cups_backend::kBackendFailed;
    }
    return cups_backend::ListDevices(*settings);
}
