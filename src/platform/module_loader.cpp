#include "platform/module_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/string_table_abi.h"
#include "platform/text_encoding.h"
#include "platform/user_paths.h"

// The library folder as seen from the program folder of an installation
// (set by the build from its install folders).
#ifndef DISCOVERY_LIBDIR_FROM_BINDIR
#define DISCOVERY_LIBDIR_FROM_BINDIR "../lib"
#endif
// The data folder (<datadir>) as seen from the library folder and from the
// program folder of an installation.
#ifndef DISCOVERY_DATADIR_FROM_LIBDIR
#define DISCOVERY_DATADIR_FROM_LIBDIR "../share"
#endif
#ifndef DISCOVERY_DATADIR_FROM_BINDIR
#define DISCOVERY_DATADIR_FROM_BINDIR "../share"
#endif

namespace platform {

namespace {

// The name of the private module folder below the library folder and of
// the data folder below <datadir>; the install rules put the modules and
// the data files there.
constexpr const char* kPrivateModuleFolderName = "discovery";

std::string ResolvedPath(const std::string& file) {
    std::string path = file;
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return path;
}

std::mutex& AdoptedFileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& AdoptedFile() {
    static std::optional<std::string> file;
    return file;
}

// The file dladdr gives for this code, symbolic links resolved; empty when
// dladdr cannot tell.
std::string LoadedFileOfThisCode() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadedFileOfThisCode), &info) == 0 || !info.dli_fname) return {};
    std::string file = info.dli_fname;
    // Code linked into a program reports the program's name as it was
    // started, which may be a bare name found through PATH.
    if (file.find('/') == std::string::npos) file = "/proc/self/exe";
    return ResolvedPath(file);
}

}  // namespace

std::string OwnModuleFile() {
    {
        const std::lock_guard lock(AdoptedFileMutex());
        if (const std::optional<std::string>& adopted = AdoptedFile()) return *adopted;
    }
    return LoadedFileOfThisCode();
}

void AdoptOwnModuleFile(std::string file) {
    const std::lock_guard lock(AdoptedFileMutex());
    AdoptedFile() = std::move(file);
}

namespace {

std::string ToFileSystemPath(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders{OwnModuleFolder()};
    if (std::string folder = PrivateModuleFolder(); !folder.empty()) folders.push_back(std::move(folder));
    if (const char* extra = std::getenv("DISCOVERY_LIBRARY_PATH")) {
        std::string_view list(extra);
        while (!list.empty()) {
            const size_t colon = list.find(':');
            const std::string_view folder = list.substr(0, colon);
            if (!folder.empty()) folders.emplace_back(folder);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    return folders;
}

void* TryOpen(const std::string& path) {
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The search rule for one name: as given, then in each search folder (an
// absolute name has no other place to be).
void* Search(const std::string& name, std::string& foundAt) {
    if (void* handle = TryOpen(name)) {
        foundAt = name;
        return handle;
    }
    if (name.front() == '/') return nullptr;
    for (const auto& folder : SearchFolders()) {
        std::string candidate = folder + "/" + name;
        if (void* handle = TryOpen(candidate)) {
            foundAt = std::move(candidate);
            return handle;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> SoNameOfDll(std::string_view name) {
    constexpr std::string_view kDll = ".dll";
    if (name.size() < kDll.size() || !EqualsIgnoringCase(name.substr(name.size() - kDll.size()), kDll))
        return std::nullopt;
    return std::string(name.substr(0, name.size() - kDll.size())) + ".so";
}

std::string OwnModuleFolder() {
    const std::string file = OwnModuleFile();
    return file.empty() ? "." : ParentFolder(file);
}

namespace {

// "discovery" below the installation folder that is `fromLibrary` away from
// the library's folder, or `fromProgram` away from the program's folder for
// code linked into a program; empty when the own module cannot be told.
std::string InstalledFolder(const char* fromLibrary, const char* fromProgram) {
    const std::string file = OwnModuleFile();
    if (file.empty()) return {};
    std::filesystem::path folder(ParentFolder(file));
    folder /= file == ResolvedPath("/proc/self/exe") ? fromProgram : fromLibrary;
    folder /= kPrivateModuleFolderName;
    return folder.lexically_normal().string();
}

}  // namespace

std::string PrivateModuleFolder() {
    return InstalledFolder("", DISCOVERY_LIBDIR_FROM_BINDIR);
}

std::string SharedDataFolder() {
    return InstalledFolder(DISCOVERY_DATADIR_FROM_LIBDIR, DISCOVERY_DATADIR_FROM_BINDIR);
}

LoadedModule::~LoadedModule() {
    Free();
}

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

LoadedModule LoadedModule::Load(std::string_view name) {
    LoadedModule module;
    const std::string path = ToFileSystemPath(name);
    if (path.empty()) return module;
    module.handle_ = Search(path, module.path_);
    if (!module.handle_) {
        if (const std::optional<std::string> soName = SoNameOfDll(path))
            module.handle_ = Search(*soName, module.path_);
    }
    return module;
}

void* LoadedModule::Symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

int LoadedModule::LoadString(unsigned id, char* buffer, int bufferSize) const {
    if (!buffer || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    auto lookup = reinterpret_cast<DiscoveryStringLookupFn>(Symbol(DISCOVERY_STRING_LOOKUP_SYMBOL));
    const char* text = lookup ? lookup(id) : nullptr;
    if (!text) return 0;
    const std::string_view view(text);
    const size_t length = Utf8CutLength(view, static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

std::string LoadedModule::String(unsigned id, int bufferSize) const {
    std::vector<char> buffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1), '\0');
    const int length = LoadString(id, buffer.data(), bufferSize);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void LoadedModule::Free() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

}  // namespace platform
