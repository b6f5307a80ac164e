// The process-wide state that the library's calls share below the exports
// (the configuration model) and the caller a test plays (test_caller.h).
// Tests that set either put both back with this.
#pragma once

namespace testing_support {

// Empties the shared configuration model (module key, paths, generic ids,
// checks, products) and plays the legacy caller 0 without SNMPv3 permission
// or community again.
void ResetSharedCallState();

}  // namespace testing_support
