// The flows of the exports that show the discovery dialog.
#pragma once

#include <cstdint>

namespace api {

// The search kind the exports give the discovery dialog.
inline constexpr int32_t kExportSearchKind = 4;
inline constexpr const char* kNoDialogText = "The discovery dialog cannot be shown: ";

// DoNetworkDiscovery: records allowV3 and mode in the call context, refuses
// (0) a mode other than -1, 141 and 163 or a second open dialog, and
// otherwise runs the dialog modally and returns 1, whatever it ended with.
// Without a window system (or from a thread other than the application's
// window thread) the reason goes through the message-box service and the
// result is 1 as for a cancelled dialog.
int32_t RunDoNetworkDiscovery(int32_t mode, int32_t allowV3);

// DoNetworkDiscoveryEx: loads the configuration (a null path fails: 0) and
// runs DoNetworkDiscovery(-1, the configuration's SNMPv3 permission).
int32_t RunDoNetworkDiscoveryEx(const char* binPath);

}  // namespace api
