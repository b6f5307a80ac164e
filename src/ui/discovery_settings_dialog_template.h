// The discovery settings dialog's template and the ids of its controls.
#pragma once

#include "ui/dialog_template.h"

namespace ui {

namespace settings_ids {
// Identifies the template itself; the constants below identify controls inside it and must stay
// distinct from one another.
inline constexpr int kTemplate = 15011;
inline constexpr int kDevicesGroup = 209;
inline constexpr int kFamilyList = 3017;
inline constexpr int kFamilyListToggle = 204;
inline constexpr int kNetworkGroup = 210;
inline constexpr int kIpxSearch = 321;
inline constexpr int kTcpIpSearch = 303;
inline constexpr int kLocalSubnet = 308;
inline constexpr int kRange = 311;
inline constexpr int kIpv4 = 3007;
// The ids follow no pattern to compute with: the IPv4 bounds are 316 and 320, the IPv6 bounds 3008
// and 3009.
inline constexpr int kIpv4FromLabel = 211;
inline constexpr int kIpv4From = 316;
inline constexpr int kIpv4ToLabel = 212;
inline constexpr int kIpv4To = 320;
inline constexpr int kIpv6 = 3006;
inline constexpr int kIpv6FromLabel = 3015;
inline constexpr int kIpv6From = 3008;
inline constexpr int kIpv6ToLabel = 3016;
inline constexpr int kIpv6To = 3009;
inline constexpr int kSnmpSettings = 3039;
// OK, Cancel and Help have the values of the standard Windows ids IDOK, IDCANCEL and IDHELP.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kHelp = 9;
}  // namespace settings_ids

const DialogTemplate& DiscoverySettingsDialogTemplate();

}  // namespace ui
