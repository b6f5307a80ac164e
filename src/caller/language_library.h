// LanguageLibrary: the language resource library that holds every text of the
// library, looked up by string id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/module_loader.h"

namespace caller {

// The library of the legacy callers (the module search also finds it as
// DiscoveryLang.so).
inline constexpr const char* kDefaultLanguageLibrary = "DiscoveryLang.dll";

// The two fixed texts that report a missing language library (they cannot
// come from it).
inline constexpr const char* kLanguageLibraryMissing = "Could not Load Language Library";
inline constexpr const char* kLanguageLibraryMissingInDialog = "Could not load language library";

class LanguageLibrary {
public:
    LanguageLibrary() = default;

    // The library of a caller known only by its mode: a configured caller's
    // (-1) is the file the loaded configuration names, found by the module
    // search; without a configuration nothing is loaded. Every other caller
    // gets the default library. Code that holds a caller::Caller loads its
    // library through it instead.
    static LanguageLibrary LoadFor(int32_t callerMode);
    // Loads the library file `name` by the module search.
    static LanguageLibrary LoadFile(std::string_view name);

    explicit operator bool() const { return static_cast<bool>(module_); }

    // The text of `id` in a buffer of `bufferSize` bytes, as the string lookup
    // cuts it; empty when the id is missing.
    std::string String(unsigned id, int bufferSize = 260) const { return module_.String(id, bufferSize); }
    int LoadString(unsigned id, char* buffer, int bufferSize) const {
        return module_.LoadString(id, buffer, bufferSize);
    }

private:
    explicit LanguageLibrary(platform::LoadedModule module) : module_(std::move(module)) {}
    platform::LoadedModule module_;
};

// "Could not Load Language Library" in a box without owner and caption.
void ReportLanguageLibraryMissing();
// "Could not load language library" in a box owned by a dialog.
void ReportLanguageLibraryMissingInDialog(void* dialog);

}  // namespace caller
