/*
 * Derives the event name from the caller's language library and tries to create that event;
 * whoever receives the returned object must keep it while the dialog is open.
 */
#include "api/dialog_guard.h"

#include "caller/language_library.h"

namespace api {

std::string DialogGuardName(int32_t callerMode) {
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
    if (!language) return {};
    return language.String(kDialogGuardEventString, kDialogGuardNameBuffer);
}

std::optional<platform::NamedEvent> AcquireDialogGuard(int32_t callerMode) {
    platform::NamedEvent event = platform::NamedEvent::Create(DialogGuardName(callerMode));
    // A failed creation and an event held elsewhere look the same to the caller.
    if (!event.valid() || event.alreadyExisted()) return std::nullopt;
    return event;
}

}  // namespace api
