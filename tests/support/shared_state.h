// The process-wide state that the library's calls share: the call context and
// the configuration model. Tests that set either put both back with this.
#pragma once

namespace testing_support {

// Empties the shared configuration model (module key, paths, generic ids,
// checks, products) and puts the call context back to a legacy caller 0
// without SNMPv3 permission or community.
void ResetSharedCallState();

}  // namespace testing_support
