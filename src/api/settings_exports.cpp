#include "api/settings_exports.h"

#include <optional>
#include <string>

#include "api/call_context.h"
#include "api/call_frame.h"
#include "discovery/Discovery.h"
#include "platform/message_box.h"
#include "ui/application.h"
#include "ui/native_window.h"
#include "ui/qt_message_box.h"
#include "ui/snmp_settings_dialog.h"

namespace api {

namespace {

constexpr const char* kNoSettingsDialogText = "The SNMP settings dialog cannot be shown: ";
// Where the exports without a parent place the enlarged layout.
constexpr int kDefaultOrigin = 150;

struct SettingsDialogInputs {
    void* parent = nullptr;
    // The origin from the parent's window rectangle, or the default one.
    bool originFromParent = false;
    bool originSet = false;
    bool v3Allowed = false;
    caller::Caller caller;
};

// Runs the dialog; true when it ended with OK. A dialog that cannot be made
// (no display, another thread than the application's) tells why and counts
// as one that did not end with OK.
bool RunSettingsDialog(const SettingsDialogInputs& inputs) {
    std::string why;
    if (!ui::EnsureApplication(why)) {
        platform::ShowMessageBox(nullptr, kNoSettingsDialogText + why, "",
                                 platform::kMbOk | platform::kMbIconError);
        return false;
    }
    ui::InstallMessageBoxHandler();
    ui::SnmpSettingsDialog dialog(inputs.caller);
    ui::SetTransientParent(&dialog, inputs.parent);
    dialog.SetV3Allowed(inputs.v3Allowed);
    if (inputs.originFromParent) {
        // A null or dead parent gives the origin (0, 0).
        dialog.SetOrigin(ui::WindowRectOf(inputs.parent).topLeft());
    } else if (inputs.originSet) {
        dialog.SetOrigin(QPoint(kDefaultOrigin, kDefaultOrigin));
    }
    return dialog.RunModal() == platform::kIdOk;
}

// The steps the three LD_ERROR_* exports share before their dialog: the
// argument tests in order, the printer-data check, the configuration load.
int32_t CheckDriverCall(const char* binPath, void* hDriver, bool needsIniPath, const char* iniPath) {
    if (!binPath) return LD_ERROR_OTHER_VALUE;
    if (needsIniPath && !iniPath) return LD_ERROR_OTHER_VALUE;
    if (!hDriver) return LD_ERROR_DRIVER_NULL;
    if (const int32_t rc = CheckPrinterData(hDriver); rc != LD_ERROR_SUCCESS) return rc;
    if (!LoadCallerConfiguration(binPath)) return LD_ERROR_OTHER_VALUE;
    CallContext::Instance().callerMode = caller::kConfiguredCaller;
    return LD_ERROR_SUCCESS;
}

// The caller of the exports that load a configuration: its SNMPv3
// permission is the configuration's.
caller::Caller ConfiguredCaller() {
    return caller::Caller::ForLoadedConfiguration();
}

}  // namespace

int32_t RunCallSNMPSettingsDlg(int32_t mode, int32_t allowV3) {
    SettingsDialogInputs inputs;
    inputs.originSet = true;
    inputs.v3Allowed = allowV3 != 0;
    inputs.caller = caller::Caller::ForCall(mode, allowV3 != 0);
    return RunSettingsDialog(inputs) ? 1 : 0;
}

int32_t RunCallSNMPSettingsDlgEx(const char* binPath, const char* folder) {
    if (!folder) return 0;
    if (!LoadCallerConfiguration(binPath)) return 0;
    CallContext::Instance().callerMode = caller::kConfiguredCaller;
    return RunCallSNMPSettingsDlg(caller::kConfiguredCaller, SnmpV3PermissionFromConfiguration());
}

int32_t RunCallSNMPSettingsDlgEx1(const char* binPath, void* hwndParent, const char* folder) {
    if (!folder) return 0;
    if (!LoadCallerConfiguration(binPath)) return 0;
    CallContext::Instance().callerMode = caller::kConfiguredCaller;
    SettingsDialogInputs inputs;
    inputs.parent = hwndParent;
    inputs.originFromParent = true;
    inputs.caller = ConfiguredCaller();
    inputs.v3Allowed = inputs.caller.v3Allowed();
    return RunSettingsDialog(inputs) ? 1 : 0;
}

int32_t RunCallSNMPSettingsDlgFaxEx(const char* binPath, void* hDriver) {
    if (const int32_t rc = CheckDriverCall(binPath, hDriver, false, nullptr); rc != LD_ERROR_SUCCESS)
        return rc;
    SettingsDialogInputs inputs;
    inputs.caller = ConfiguredCaller();
    RunSettingsDialog(inputs);
    return LD_ERROR_SUCCESS;
}

int32_t RunCallSNMPSettingsDlgFaxEx1(const char* binPath, void* hDriver, void* hwndParent) {
    if (const int32_t rc = CheckDriverCall(binPath, hDriver, false, nullptr); rc != LD_ERROR_SUCCESS)
        return rc;
    SettingsDialogInputs inputs;
    inputs.parent = hwndParent;
    inputs.originFromParent = true;
    inputs.caller = ConfiguredCaller();
    RunSettingsDialog(inputs);
    return LD_ERROR_SUCCESS;
}

int32_t RunCallSNMPSettingsDlgPDEx1(const char* binPath, void* hDriver, void* hwndParent,
                                    const char* iniPath) {
    if (const int32_t rc = CheckDriverCall(binPath, hDriver, true, iniPath); rc != LD_ERROR_SUCCESS)
        return rc;
    SettingsDialogInputs inputs;
    inputs.parent = hwndParent;
    inputs.originFromParent = true;
    inputs.caller = ConfiguredCaller();
    inputs.v3Allowed = inputs.caller.v3Allowed();
    RunSettingsDialog(inputs);
    return LD_ERROR_SUCCESS;
}

}  // namespace api
