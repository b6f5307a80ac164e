/*
 * Obtains the exit message's number on the first call and keeps it.
 */
#include "api/library_state.h"

#include "platform/window_messages.h"

namespace api {

LibraryState& LibraryState::Instance() {
    static LibraryState state{platform::RegisterWindowMessage(kJobWatchExitMessageName)};
    return state;
}

}  // namespace api
