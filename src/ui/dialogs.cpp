#include <QPoint>
#include <atomic>

#include "caller/library_state.h"
#include "config/discovery_module.h"
#include "platform/module_loader.h"
#include "platform/trace_log.h"
#include "snmp/snmp_library.h"
#include "ui/application.h"
#include "ui/dialogs_interface.h"
#include "ui/discovery_dialog.h"
#include "ui/native_window.h"
#include "ui/qt_message_box.h"
#include "ui/snmp_settings_dialog.h"

namespace ui {

namespace {

// Where the settings exports without a parent place the enlarged layout.
constexpr int kDefaultOrigin = 150;

// The message-box service the dialogs' Qt boxes go into: the library's.
std::atomic<platform::MessageBoxHandler (*)(platform::MessageBoxHandler)> messageBoxService{
    &platform::SetMessageBoxHandler};

// What the library's message-box service shows for this copy's requests.
std::atomic<int (*)(void*, std::string_view, std::string_view, unsigned)> libraryMessageBox{nullptr};

bool RunDiscoveryDialog(const caller::Caller& caller, int32_t searchKind, DiscoveryDialogOutcome& outcome,
                        std::string& why) {
    if (!EnsureApplication(why)) return false;
    InstallMessageBoxHandler(messageBoxService.load());
    DiscoveryDialog dialog(caller);
    dialog.SetSearchKind(searchKind);
    outcome.ended = dialog.RunModal();
    outcome.callCommunity = dialog.caller().callCommunity();
    return true;
}

bool RunSettingsDialog(const SettingsDialogRequest& request, int& ended, std::string& why) {
    if (!EnsureApplication(why)) return false;
    InstallMessageBoxHandler(messageBoxService.load());
    SnmpSettingsDialog dialog(request.caller);
    SetTransientParent(&dialog, request.parent);
    dialog.SetV3Allowed(request.v3Allowed);
    if (request.originFromParent) {
        // A null or dead parent gives the origin (0, 0).
        dialog.SetOrigin(WindowRectOf(request.parent).topLeft());
    } else if (request.originSet) {
        dialog.SetOrigin(QPoint(kDefaultOrigin, kDefaultOrigin));
    }
    ended = dialog.RunModal();
    return true;
}

// This copy of the lower layers takes over the library's state.
void AdoptLibraryState(const CoreState& core) {
    platform::AdoptTraceSink(core.traceDescriptor);
    platform::AdoptOwnModuleFile(core.ownModuleFile);
    snmp::AdoptLibrary(core.ensureSnmpLibraryInitialised, core.snmpLibraryMutex);
    LDDM::CDiscoveryModule::AdoptInstance(core.configuration);
    caller::LibraryState::Instance().jobWatchExitMessage = core.jobWatchExitMessage;
    messageBoxService.store(core.setMessageBoxHandler);
    libraryMessageBox.store(core.showMessageBox);
    // Boxes that code of this copy asks for go through the library's
    // service, which shows them as Qt boxes once a dialog has run.
    platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& request) {
        return libraryMessageBox.load()(request.owner, request.text, request.caption, request.type);
    });
}

}  // namespace

const DialogsTable* Dialogs(const CoreState* core) {
    static const DialogsTable table{kDialogsInterfaceVersion, &RunDiscoveryDialog, &RunSettingsDialog};
    if (core) {
        if (core->version != kDialogsInterfaceVersion || !core->showMessageBox ||
            !core->setMessageBoxHandler || !core->ensureSnmpLibraryInitialised || !core->snmpLibraryMutex)
            return nullptr;
        AdoptLibraryState(*core);
    }
    return &table;
}

}  // namespace ui
