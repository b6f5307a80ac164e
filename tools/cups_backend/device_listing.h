// One discovery run of the backend's caller, each listed device written to
// standard output as a CUPS device line as soon as it is identified.
#pragma once

#include "backend_settings.h"

namespace cups_backend {

// Exit codes of the backend interface that the listing uses.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;

// Runs the discovery until it ends, the output cannot be written, SIGTERM
// comes or settings.timeoutSeconds have passed (then the run is stopped and
// what was listed stands). Faults go to standard error as "ERROR: ..." lines.
// The run reads the machine-wide stores only (MachineWideProfile must be in
// place) and records nothing.
int ListDevices(const BackendSettings& settings);

}  // namespace cups_backend
