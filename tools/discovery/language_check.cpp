/*
 * Attempts the load itself, and works out the library's name and the searched folders for the
 * message after that has failed.
 */
#include "language_check.h"

#include <cstdio>
#include <string>

#include "caller/call_context.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "json_writer.h"
#include "platform/module_loader.h"

namespace tool {

bool LanguageLibraryLoads(const char* command, int32_t callerMode) {
    if (caller::LanguageLibrary::LoadFor(callerMode)) return true;
    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    // The model is asked for its path when the configured caller is meant and an instance exists;
    // otherwise the message names the default library.
    const std::string name = callerMode == caller::kConfiguredCaller && model
                                 ? model->GetLangDllPath()
                                 : std::string(caller::kDefaultLanguageLibrary);
    // Quoting keeps an empty name visible and escapes control characters.
    std::fprintf(stderr,
                 "discovery %s: the language library %s could not be loaded (looked for as given, in %s, "
                 "in %s and in $DISCOVERY_LIBRARY_PATH)\n",
                 command, JsonQuote(name).c_str(), platform::OwnModuleFolder().c_str(),
                 platform::PrivateModuleFolder().c_str());
    return false;
}

}  // namespace tool
