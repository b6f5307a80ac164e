// The eighteen exported functions. Nothing is thrown across this boundary:
// every export catches what its work may raise and answers with its failure
// result.
#include <cstring>
#include <new>

#include "api/call_context.h"
#include "api/call_frame.h"
#include "api/dialog_exports.h"
#include "api/settings_exports.h"
#include "caller/language_library.h"
#include "caller/library_state.h"
#include "discovery/Discovery.h"
#include "platform/trace_log.h"
#include "snmp/model_type.h"

using api::CallContext;
using platform::kTraceTag;
using platform::TraceLog;

namespace {

// The load-time state exists as soon as the library is loaded.
[[maybe_unused]] const bool kLibraryStateReady = (caller::LibraryState::Instance(), true);

// Zeroes the whole struct before setting the status, so a caller that reads another field finds
// zero and not leftover stack contents.
LD_PRINTER_ADDRESS MakePrinterAddress(int32_t status) {
    LD_PRINTER_ADDRESS result;
    std::memset(&result, 0, sizeof result);
    result.status = status;
    return result;
}

// Runs an export's work and turns anything it raises into `failure`.
template <class Work>
auto Guarded(decltype(std::declval<Work>()()) failure, Work&& work) noexcept {
    // The return type is that of the work itself, and `failure` is evaluated before the work
    // starts, so it cannot depend on how far the work got.
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// The flow of the two LD_ERROR_* exports that show no dialog: the argument
// tests in order, the printer-data check, then the configuration load, whose
// outcome does not change the result. callerMode is -1 during the work and
// restored afterwards.
int32_t CheckedDiscoveryWithoutDialog(const char* binPath, const char* portName, HANDLE hDriver,
                                      bool needsIniPath, const char* iniPath) {
    // The order of the tests decides the code: with both binPath and hDriver null the result is
    // LD_ERROR_OTHER_VALUE, because the driver test comes later.
    if (!binPath) return LD_ERROR_OTHER_VALUE;
    if (needsIniPath && !iniPath) return LD_ERROR_OTHER_VALUE;
    if (!portName) return LD_ERROR_OTHER_VALUE;
    if (!hDriver) return LD_ERROR_DRIVER_NULL;
    // Runs before the configuration is touched, so a driver that fails the check leaves the loaded
    // configuration and callerMode as they were.
    if (int32_t rc = api::CheckPrinterData(hDriver); rc != LD_ERROR_SUCCESS) return rc;
    CallContext& context = CallContext::Instance();
    const int32_t previousMode = context.callerMode;
    // Set before the load here, whereas the Ex exports below set -1 after a successful load and
    // leave it set.
    context.callerMode = caller::kConfiguredCaller;
    api::LoadCallerConfiguration(binPath);
    context.callerMode = previousMode;
    return LD_ERROR_SUCCESS;
}

}  // namespace

extern "C" {

// Does no discovery: it traces the call and answers 0, where the Br and Setup variants answer 1.
int32_t DoNetworkDiscoveryFax(void) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryFax");
    return 0;
}

// The port is not looked at; each call gives a zeroed address with status 1.
LD_PRINTER_ADDRESS GetPrinterAddress(const char* /*port*/) {
    TraceLog(kTraceTag, "GetPrinterAddress");
    return MakePrinterAddress(1);
}

int32_t DoNetworkDiscoveryBr(void) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryBr");
    return 1;
}

int32_t DoNetworkDiscoverySetup(void) {
    TraceLog(kTraceTag, "DoNetworkDiscoverySetup");
    return 1;
}

LD_PRINTER_ADDRESS GetPrinterAddressEx(const char* port, int32_t /*ignored*/, const char* binPath) {
    TraceLog(kTraceTag, "GetPrinterAddressEx");
    // Status tells the two outcomes apart: 0 for a failed load or an exception, 1 once
    // GetPrinterAddress has answered. A successful call therefore leaves two trace entries, one
    // for each function.
    return Guarded(MakePrinterAddress(0), [&] {
        if (!api::LoadCallerConfiguration(binPath)) return MakePrinterAddress(0);
        CallContext::Instance().callerMode = caller::kConfiguredCaller;
        return GetPrinterAddress(port);
    });
}

int32_t DoNetworkDiscoveryBrEx(int32_t /*ignored1*/, int32_t /*ignored2*/, const char* binPath) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryBrEx");
    return Guarded(0, [&] {
        if (!api::LoadCallerConfiguration(binPath)) return 0;
        // The mode stays -1 after the return, so a later export that consults the shared context,
        // such as IsControllerCompatible, looks for the language library named by the
        // configuration.
        CallContext::Instance().callerMode = caller::kConfiguredCaller;
        return 1;
    });
}

int32_t DoNetworkDiscoverySetupEx(const char* binPath, const char* folder) {
    TraceLog(kTraceTag, "DoNetworkDiscoverySetupEx");
    return Guarded(0, [&] {
        // The folder is tested for null and not used otherwise. The test comes before the load, so
        // a null folder changes neither the configuration nor the caller mode.
        if (!folder) return 0;
        if (!api::LoadCallerConfiguration(binPath)) return 0;
        CallContext::Instance().callerMode = caller::kConfiguredCaller;
        return 1;
    });
}

// Passes false for needsIniPath, so the null given as iniPath is not tested and cannot cause a
// failure.
int32_t DoNetworkDiscoveryFaxEx(const char* binPath, const char* portName, HANDLE hDriver) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryFaxEx");
    return Guarded(LD_ERROR_OTHER_VALUE,
                   [&] { return CheckedDiscoveryWithoutDialog(binPath, portName, hDriver, false, nullptr); });
}

// Differs from the Fax variant in one point: a null iniPath gives LD_ERROR_OTHER_VALUE. The path's
// content plays no part in the result.
int32_t DoNetworkDiscoveryPDEx(const char* binPath, const char* portName, HANDLE hDriver,
                               const char* iniPath) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryPDEx");
    return Guarded(LD_ERROR_OTHER_VALUE,
                   [&] { return CheckedDiscoveryWithoutDialog(binPath, portName, hDriver, true, iniPath); });
}

// The discovery dialog's exports.

int32_t DoNetworkDiscovery(int32_t mode, int32_t allowV3) {
    TraceLog(kTraceTag, "DoNetworkDiscovery");
    return Guarded(0, [&] { return api::RunDoNetworkDiscovery(mode, allowV3); });
}

int32_t DoNetworkDiscoveryEx(const char* binPath) {
    TraceLog(kTraceTag, "DoNetworkDiscoveryEx");
    return Guarded(0, [&] { return api::RunDoNetworkDiscoveryEx(binPath); });
}

// The SNMP settings dialog's exports.

int32_t CallSNMPSettingsDlgEx(const char* binPath, const char* folder) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlgEx");
    return Guarded(0, [&] { return api::RunCallSNMPSettingsDlgEx(binPath, folder); });
}

// The mode is handed to the dialog and is not stored in the call context by this flow, unlike the
// Ex variants, which set callerMode to -1. The result is 1 for OK and 0 for any other ending.
int32_t CallSNMPSettingsDlg(int32_t mode, int32_t allowV3) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlg");
    return Guarded(0, [&] { return api::RunCallSNMPSettingsDlg(mode, allowV3); });
}

// LD_ERROR_SUCCESS means the checks and the load passed and the dialog step was run; OK and Cancel
// give the same result.
int32_t CallSNMPSettingsDlgFaxEx(const char* binPath, HANDLE hDriver) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlgFaxEx");
    return Guarded(LD_ERROR_OTHER_VALUE, [&] { return api::RunCallSNMPSettingsDlgFaxEx(binPath, hDriver); });
}

// The parent's window rectangle supplies the dialog's origin, so a null parent gives (0, 0) and
// not the 150, 150 used by the variants without a parent argument that set an origin.
int32_t CallSNMPSettingsDlgEx1(const char* binPath, HWND hwndParent, const char* folder) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlgEx1");
    return Guarded(0, [&] { return api::RunCallSNMPSettingsDlgEx1(binPath, hwndParent, folder); });
}

// Leaves SNMPv3 disallowed in the dialog whatever the configuration says; the PDEx1 variant takes
// the permission from the configuration.
int32_t CallSNMPSettingsDlgFaxEx1(const char* binPath, HANDLE hDriver, HWND hwndParent) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlgFaxEx1");
    return Guarded(LD_ERROR_OTHER_VALUE,
                   [&] { return api::RunCallSNMPSettingsDlgFaxEx1(binPath, hDriver, hwndParent); });
}

int32_t CallSNMPSettingsDlgPDEx1(const char* binPath, HANDLE hDriver, HWND hwndParent, const char* iniPath) {
    TraceLog(kTraceTag, "CallSNMPSettingsDlgPDEx1");
    return Guarded(LD_ERROR_OTHER_VALUE,
                   [&] { return api::RunCallSNMPSettingsDlgPDEx1(binPath, hDriver, hwndParent, iniPath); });
}

int32_t IsControllerCompatible(char* strPortAddress) {
    TraceLog(kTraceTag, "IsControllerCompatible");
    if (!strPortAddress) return 0;
    return Guarded(0, [&] {
        // The discovery dialog's construction would load the language library
        // for the current caller; the query needs nothing else of it.
        const caller::LanguageLibrary language =
            CallContext::Instance().CurrentCaller().LoadLanguageLibrary();
        return snmp::ControllerCompatibility(snmp::GetControllerModelType(strPortAddress, language));
    });
}

}  // extern "C"
