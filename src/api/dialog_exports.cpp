#include "api/dialog_exports.h"

#include <optional>
#include <string>
#include <utility>

#include "api/call_context.h"
#include "api/call_frame.h"
#include "api/dialog_guard.h"
#include "api/dialogs_module.h"
#include "platform/message_box.h"

namespace api {

int32_t RunDoNetworkDiscovery(int32_t mode, int32_t allowV3) {
    CallContext& context = CallContext::Instance();
    context.lastDiscoveryEnd = DiscoveryDialogEnd::NotShown;
    context.snmpV3Allowed = static_cast<uint8_t>(allowV3);
    context.callerMode = mode;
    const caller::Caller caller = context.CurrentCaller();
    if (!caller.OpensDiscovery()) return 0;
    std::optional<platform::NamedEvent> guard = AcquireDialogGuard(caller);
    if (!guard) return 0;

    // Without the dialogs module the call ends as without a display; the
    // module's absence was told once already.
    const ui::DialogsTable* dialogs = Dialogs();
    if (!dialogs) return 1;
    std::string why;
    ui::DiscoveryDialogOutcome outcome;
    if (!dialogs->runDiscoveryDialog(caller, kExportSearchKind, outcome, why)) {
        platform::ShowMessageBox(nullptr, kNoDialogText + why, "", platform::kMbOk | platform::kMbIconError);
        return 1;
    }
    context.lastDiscoveryEnd =
        outcome.ended == platform::kIdOk ? DiscoveryDialogEnd::Ok : DiscoveryDialogEnd::Cancelled;
    // The record keeps the community the dialog read last, as the next call
    // starts from it.
    context.callCommunity = std::move(outcome.callCommunity);
    return 1;
}

int32_t RunDoNetworkDiscoveryEx(const char* binPath) {
    CallContext::Instance().lastDiscoveryEnd = DiscoveryDialogEnd::NotShown;
    if (!LoadCallerConfiguration(binPath)) return 0;
    return RunDoNetworkDiscovery(caller::kConfiguredCaller, SnmpV3PermissionFromConfiguration());
}

}  // namespace api
