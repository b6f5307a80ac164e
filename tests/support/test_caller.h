// The caller a test plays. Tests name it by mode (and SNMPv3 permission and
// read community); the value is built as the exports build it each time a
// call takes it, so a configuration loaded after CallAs is the one the call
// sees.
#pragma once

#include <cstdint>
#include <string>

#include "caller/caller.h"

namespace testing_support {

void CallAs(int32_t mode);
void AllowV3(bool allowed);
void SetCallCommunity(std::string community);
// The caller of the settings above, built now.
caller::Caller CurrentCaller();
// A caller of `mode` with the SNMPv3 permission and community played, built
// now.
caller::Caller CallerOf(int32_t mode);
// Back to the legacy caller 0 without permission or community.
void ResetTestCaller();

}  // namespace testing_support
