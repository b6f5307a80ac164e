/*
 * Chooses a language library by caller mode and loads it through the module loader. A failed
 * choice yields an empty object that tests false.
 */
#include "caller/language_library.h"

#include "caller/call_context.h"
#include "config/discovery_module.h"
#include "platform/message_box.h"

namespace caller {

LanguageLibrary LanguageLibrary::Load() {
    return LoadFor(CallContext::Instance().callerMode);
}

LanguageLibrary LanguageLibrary::LoadFor(int32_t callerMode) {
    // Mode 141 and the initial mode 0 both take the default library; -1 is the one value that
    // consults the configuration.
    if (callerMode != kConfiguredCaller) return LoadFile(kDefaultLanguageLibrary);
    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    if (!model) return LanguageLibrary();
    return LoadFile(model->GetLangDllPath());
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
