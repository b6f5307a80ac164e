// The discovery dialog's template and the ids of its controls.
#pragma once

#include "ui/dialog_template.h"

namespace ui {

namespace discovery_ids {
inline constexpr int kTemplate = 15010;
inline constexpr int kDeviceList = 1022;
inline constexpr int kStartStop = 301;
inline constexpr int kAdvanced = 3;
inline constexpr int kManualSelection = 4;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kHelp = 9;
inline constexpr int kStatus = 208;
inline constexpr int kAnimationMark = 307;
inline constexpr int kLink = 600;
inline constexpr int kInformationCaption = 217;
}  // namespace discovery_ids

const DialogTemplate& DiscoveryDialogTemplate();

}  // namespace ui
