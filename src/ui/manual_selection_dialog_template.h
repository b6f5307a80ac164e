// The manual selection dialog's template and the ids of its controls.
#pragma once

#include "ui/dialog_template.h"

namespace ui {

namespace manual_ids {
// Each control id below must stay unique within the dialog, since a control is found by its id
// alone. The numbers follow no screen order; the rows of the template set that.
inline constexpr int kTemplate = 102;
inline constexpr int kIpv4Radio = 3012;
inline constexpr int kIpv6Radio = 3013;
inline constexpr int kIpv4Label = 215;
inline constexpr int kIpv4Address = 1004;
inline constexpr int kIpv6Label = 222;
inline constexpr int kIpv6Address = 3014;
inline constexpr int kIpxLabel = 218;
inline constexpr int kIpxNetwork = 219;
inline constexpr int kIpxSeparator = 221;
inline constexpr int kIpxNode = 220;
inline constexpr int kNameLabel = 214;
inline constexpr int kName = 1000;
inline constexpr int kLocationLabel = 216;
inline constexpr int kLocation = 1002;
inline constexpr int kSnmpSettings = 3039;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace manual_ids

// Returns the same object on each call; the caller neither owns nor changes it.
const DialogTemplate& ManualSelectionDialogTemplate();

}  // namespace ui
