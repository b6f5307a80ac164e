/*
 * The exports call Instance during static initialisation, so the message is registered at load.
 */
#include "caller/library_state.h"

#include "platform/window_messages.h"

namespace caller {

LibraryState& LibraryState::Instance() {
    static LibraryState state{platform::RegisterWindowMessage(kJobWatchExitMessageName)};
    return state;
}

}  // namespace caller
