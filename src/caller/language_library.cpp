#include "caller/language_library.h"

#include "caller/caller.h"
#include "platform/message_box.h"

namespace caller {

LanguageLibrary LanguageLibrary::LoadFor(int32_t callerMode) {
    return Caller::ForCall(callerMode, false).LoadLanguageLibrary();
}

LanguageLibrary LanguageLibrary::LoadFile(std::string_view name) {
    return LanguageLibrary(platform::LoadedModule::Load(name));
}

void ReportLanguageLibraryMissing() {
    platform::ShowMessageBox(nullptr, kLanguageLibraryMissing, "", platform::kMbOk);
}

void ReportLanguageLibraryMissingInDialog(void* dialog) {
    platform::ShowMessageBox(dialog, kLanguageLibraryMissingInDialog, "", platform::kMbOk);
}

}  // namespace caller
