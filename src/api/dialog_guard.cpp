#include "api/dialog_guard.h"

#include "caller/language_library.h"
#include "platform/message_box.h"

namespace api {

std::string DialogGuardName(const caller::Caller& caller) {
    const caller::LanguageLibrary language = caller.LoadLanguageLibrary();
    if (!language) return {};
    return language.String(kDialogGuardEventString, kDialogGuardNameBuffer);
}

std::optional<platform::NamedEvent> AcquireDialogGuard(const caller::Caller& caller) {
    platform::NamedEvent event = platform::NamedEvent::Create(DialogGuardName(caller));
    if (!event.valid()) {
        // Not a second dialog: the user must learn why none opens.
        platform::ShowMessageBox(nullptr, kNoGuardText + event.why(), "",
                                 platform::kMbOk | platform::kMbIconError);
        return std::nullopt;
    }
    if (event.alreadyExisted()) return std::nullopt;
    return event;
}

}  // namespace api
