#include "language_check.h"

#include <cstdio>
#include <string>

#include "caller/language_library.h"
#include "json_writer.h"
#include "platform/module_loader.h"

namespace tool {

bool LanguageLibraryLoads(const char* command, const caller::Caller& caller) {
    if (caller.LoadLanguageLibrary()) return true;
    const std::string& name = caller.languageLibraryName();
    std::fprintf(stderr,
                 "discovery %s: the language library %s could not be loaded (looked for as given, in %s, "
                 "in %s and in $DISCOVERY_LIBRARY_PATH)\n",
                 command, JsonQuote(name).c_str(), platform::OwnModuleFolder().c_str(),
                 platform::PrivateModuleFolder().c_str());
    return false;
}

}  // namespace tool
