#include "api/dialogs_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "caller/library_state.h"
#include "config/discovery_module.h"
#include "platform/module_loader.h"
#include "platform/trace_log.h"
#include "snmp/snmp_library.h"

namespace api {

namespace {

struct DialogsSource {
    std::mutex mutex;
    bool tried = false;
    const ui::DialogsTable* table = nullptr;
    std::string failure;
    // Kept loaded for the life of the process: the message-box service may
    // hold its code.
    platform::LoadedModule module;
};

DialogsSource& Source() {
    static DialogsSource* source = new DialogsSource;
    return *source;
}

int ShowLibraryMessageBox(void* owner, std::string_view text, std::string_view caption, unsigned type) {
    return platform::ShowMessageBox(owner, text, caption, type);
}

ui::CoreState LibraryState() {
    ui::CoreState core;
    core.configuration = LDDM::CDiscoveryModule::GetInstance();
    core.jobWatchExitMessage = caller::LibraryState::Instance().jobWatchExitMessage;
    core.ownModuleFile = platform::OwnModuleFile();
    core.ensureSnmpLibraryInitialised = &snmp::EnsureLibraryInitialised;
    core.snmpLibraryMutex = &snmp::LibraryMutex();
    core.traceDescriptor = platform::TraceSinkDescriptor();
    core.showMessageBox = &ShowLibraryMessageBox;
    core.setMessageBoxHandler = &platform::SetMessageBoxHandler;
    return core;
}

// The module's error when `path` does not load, from dlopen itself.
std::string LoadError(const std::string& path) {
    void* probe = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (probe) {
        ::dlclose(probe);
        return "it loads only on a second try";
    }
    const char* why = ::dlerror();
    return why ? why : "dlopen gives no reason";
}

// Loads the module and takes its table; the reason in `failure` otherwise.
// It is looked for only in the library's own folders (beside the library, as
// in a build tree, then in the private module folder): a file of that name
// elsewhere on the loader's path is no part of this build.
const ui::DialogsTable* LoadModule(platform::LoadedModule& module, std::string& failure) {
    std::vector<std::string> places{platform::OwnModuleFolder() + "/" + ui::kDialogsModuleName};
    if (const std::string folder = platform::PrivateModuleFolder(); !folder.empty())
        places.push_back(folder + "/" + ui::kDialogsModuleName);
    std::error_code error;
    for (const std::string& place : places) {
        if (!std::filesystem::exists(place, error)) continue;
        module = platform::LoadedModule::Load(place);
        if (!module) {
            failure = "the dialogs module " + place + " does not load: " + LoadError(place);
            return nullptr;
        }
        break;
    }
    if (!module) {
        failure = "the dialogs module " + places.back() + " is not installed";
        return nullptr;
    }
    const auto entry = reinterpret_cast<ui::DialogsEntry>(module.Symbol(ui::kDialogsEntryName));
    if (!entry) {
        failure =
            "the dialogs module " + module.path() + " does not load: it has no " + ui::kDialogsEntryName;
        return nullptr;
    }
    const ui::CoreState core = LibraryState();
    const ui::DialogsTable* table = entry(&core);
    if (!table || table->version != ui::kDialogsInterfaceVersion || !table->runDiscoveryDialog ||
        !table->runSettingsDialog) {
        failure =
            "the dialogs module " + module.path() + " does not load: it is of another build of the library";
        return nullptr;
    }
    return table;
}

}  // namespace

const ui::DialogsTable* Dialogs() {
    DialogsSource& source = Source();
    const std::lock_guard lock(source.mutex);
    if (source.tried) return source.table;
    source.tried = true;
    source.table = LoadModule(source.module, source.failure);
    if (!source.table) {
        std::fprintf(stderr, "libDiscovery: %s\n", source.failure.c_str());
        std::fflush(stderr);
        platform::TraceLog(platform::kTraceTag, "%s", source.failure.c_str());
    }
    return source.table;
}

void UseLinkedDialogs(ui::DialogsEntry entry) {
    DialogsSource& source = Source();
    const std::lock_guard lock(source.mutex);
    source.tried = true;
    source.table = entry(nullptr);
    source.failure.clear();
}

std::string DialogsModuleFailure() {
    DialogsSource& source = Source();
    const std::lock_guard lock(source.mutex);
    return source.failure;
}

}  // namespace api
