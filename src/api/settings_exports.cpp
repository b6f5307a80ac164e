#include "api/settings_exports.h"

#include <optional>
#include <string>

#include "api/call_context.h"
#include "api/call_frame.h"
#include "api/dialogs_module.h"
#include "discovery/Discovery.h"
#include "platform/message_box.h"

namespace api {

namespace {

constexpr const char* kNoSettingsDialogText = "The SNMP settings dialog cannot be shown: ";

using SettingsDialogInputs = ui::SettingsDialogRequest;

// Runs the dialog; true when it ended with OK. A dialog that cannot be made
// (no display, another thread than the application's) tells why and counts
// as one that did not end with OK; so does one without the dialogs module,
// whose absence was told once already.
bool RunSettingsDialog(const SettingsDialogInputs& inputs) {
    const ui::DialogsTable* dialogs = Dialogs();
    if (!dialogs) return false;
    std::string why;
    int ended = 0;
    if (!dialogs->runSettingsDialog(inputs, ended, why)) {
        platform::ShowMessageBox(nullptr, kNoSettingsDialogText + why, "",
                                 platform::kMbOk | platform::kMbIconError);
        return false;
    }
    return ended == platform::kIdOk;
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
