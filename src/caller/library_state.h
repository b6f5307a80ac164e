// What exists from the moment the library is loaded, besides the call context
// and the configuration classes' registrations.
#pragma once

namespace caller {

inline constexpr const char* kJobWatchExitMessageName = "JobWatch_Exit";

struct LibraryState {
    // The registered "JobWatch_Exit" message; the discovery dialog answers it
    // with 0 and does nothing else.
    unsigned jobWatchExitMessage = 0;

    static LibraryState& Instance();
};

}  // namespace caller
