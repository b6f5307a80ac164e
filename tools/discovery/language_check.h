// Before a command uses the caller's language library: every store location
// and text of the caller comes from it, so a command that goes on without it
// would show wrong paths or run a search that lists nothing.
#pragma once

#include <cstdint>

#include "caller/caller.h"

namespace tool {

// True when the language library of `caller` (the configured caller's,
// from the loaded configuration) loads. Otherwise prints "discovery COMMAND:
// the language library NAME could not be loaded (looked for as given, in
// FOLDER, in FOLDER and in $DISCOVERY_LIBRARY_PATH)" on standard error.
bool LanguageLibraryLoads(const char* command, const caller::Caller& caller);

}  // namespace tool
