// Loading modules and reading their string resources, over dlopen.
//
// A module name is tried as given, then in the folder of the module that holds
// this code (libDiscovery.so), then in the private module folder (below), then
// in each folder of $DISCOVERY_LIBRARY_PATH (':'-separated). A name ending in
// ".dll" that is not found that way is tried again, the same way, with ".so".
// Backslashes in a name are folder separators. An empty name loads nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(LoadedModule&& other) noexcept;
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loads a module by the search rule above; an empty result when not found.
    static LoadedModule Load(std::string_view name);

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    // The path the module was found at.
    const std::string& path() const { return path_; }

    // The string resource `id` copied into `buffer` as LoadString does: cut to
    // bufferSize - 1 bytes (at a character boundary) and terminated. Returns
    // the number of bytes copied; a missing id, a module without a string
    // table, or no buffer gives 0 (and an empty text where there is a buffer).
    int LoadString(unsigned id, char* buffer, int bufferSize) const;
    // The same into a std::string, cut as a buffer of bufferSize would be.
    std::string String(unsigned id, int bufferSize = 260) const;

    // Unloads now (the destructor does the same).
    void Free();

private:
    void* handle_ = nullptr;
    std::string path_;
};

// For a name that ends in ".dll" (in any case), the same name ending in ".so"
// instead: what the search tries when the name itself is not found.
std::optional<std::string> SoNameOfDll(std::string_view name);

// The file of the module that holds this code (libDiscovery.so, or the
// program for code linked into one), symbolic links resolved; empty when it
// cannot be told.
std::string OwnModuleFile();
// For a module that links its own copy of this code: from now on the own
// module is `file`, the one of the library that loaded it, so that both
// search the same folders.
void AdoptOwnModuleFile(std::string file);

// The folder of the module that holds this code, without a trailing '/'.
std::string OwnModuleFolder();

// Where an installed library keeps the modules it loads: "discovery" below the
// library's folder (<libdir>/discovery). Code linked into a program finds the
// same folder from the program's folder (<bindir>/<bindir to libdir>/discovery).
// Empty when the own module cannot be told.
std::string PrivateModuleFolder();

// Where an installation keeps the library's data files (the help file and its
// map): "discovery" below <datadir>, found from the library's folder
// (<libdir>/<libdir to datadir>/discovery) or, for code linked into a program,
// from the program's folder. Empty when the own module cannot be told.
std::string SharedDataFolder();

}  // namespace platform
