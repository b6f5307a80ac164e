// What the library and its dialogs module hand each other. The module links
// its own copies of the layers below the dialogs; so that they work on the
// library's process-wide state (configuration model, SNMP library lock,
// trace sink, message-box service, module search), the library gives the
// module that state in a CoreState, and the module gives back a table of its
// dialogs. Both sides are built from the same tree: the version only guards
// against a module left from another build.
//
// This header includes no Qt: the library that loads the module includes it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "caller/caller.h"
#include "platform/message_box.h"

namespace LDDM {
class CDiscoveryModule;
}

namespace ui {

inline constexpr uint32_t kDialogsInterfaceVersion = 1;
// The module's file, in the library's module folder, and its one entry point.
inline constexpr const char* kDialogsModuleName = "DiscoveryDialogs.so";
inline constexpr const char* kDialogsEntryName = "DiscoveryDialogsEntry";

struct CoreState {
    uint32_t version = kDialogsInterfaceVersion;
    LDDM::CDiscoveryModule* configuration = nullptr;
    unsigned jobWatchExitMessage = 0;
    // The library's own module file (libDiscovery.so, or the program that
    // links the library's code).
    std::string ownModuleFile;
    void (*ensureSnmpLibraryInitialised)() = nullptr;
    std::mutex* snmpLibraryMutex = nullptr;
    int traceDescriptor = -1;
    int (*showMessageBox)(void* owner, std::string_view text, std::string_view caption,
                          unsigned type) = nullptr;
    platform::MessageBoxHandler (*setMessageBoxHandler)(platform::MessageBoxHandler handler) = nullptr;
};

// The SNMP settings dialog as an export asks for it.
struct SettingsDialogRequest {
    caller::Caller caller;
    void* parent = nullptr;
    // The origin from the parent's window rectangle, or the default one.
    bool originFromParent = false;
    bool originSet = false;
    bool v3Allowed = false;
};

// The discovery dialog's end, and the community it read last.
struct DiscoveryDialogOutcome {
    int ended = 0;
    std::string callCommunity;
};

struct DialogsTable {
    uint32_t version = kDialogsInterfaceVersion;
    // Each returns false, with the reason in `why`, when no window can be
    // shown on the calling thread (no display, another thread than the
    // application's); otherwise it runs its dialog modally.
    bool (*runDiscoveryDialog)(const caller::Caller& caller, int32_t searchKind,
                               DiscoveryDialogOutcome& outcome, std::string& why) = nullptr;
    bool (*runSettingsDialog)(const SettingsDialogRequest& request, int& ended, std::string& why) = nullptr;
};

// The entry point's type. A null state means the dialogs are linked into
// the library's own code and share its state already.
using DialogsEntry = const DialogsTable* (*)(const CoreState* core);

// The dialogs of this code (the module's entry point calls it).
const DialogsTable* Dialogs(const CoreState* core);

}  // namespace ui
