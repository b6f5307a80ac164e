// Registered window messages: one process-wide number per message name, as the
// platform's registration call hands out, so that cooperating components that
// register the same name agree on the number.
#pragma once

#include <string_view>

namespace platform {

inline constexpr unsigned kFirstRegisteredMessage = 0xC000;

// The number for `name` (compared case-insensitively), allocated on first use.
// 0 when the range is exhausted.
unsigned RegisterWindowMessage(std::string_view name);

}  // namespace platform
