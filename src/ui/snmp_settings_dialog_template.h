// The SNMP settings dialog's template, the ids of its controls and the pixel
// places of its two community layouts.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "ui/dialog_template.h"

namespace ui {

namespace snmp_ids {
inline constexpr int kTemplate = 3002;
inline constexpr int kVersionGroup = 3041;
inline constexpr int kVersionV1V2 = 3020;
inline constexpr int kVersionV3 = 3021;
inline constexpr int kVersionBoth = 3022;
inline constexpr int kV3Group = 3025;
inline constexpr int kOptionIdFile = 3024;
inline constexpr int kIdFile = 3023;
inline constexpr int kBrowse = 3028;
inline constexpr int kSeparator = 3049;
inline constexpr int kOptionUserPassword = 3029;
inline constexpr int kUserNameLabel = 3027;
inline constexpr int kUserName = 3026;
inline constexpr int kAuthProtocolLabel = 3032;
inline constexpr int kAuthProtocol = 3033;
inline constexpr int kAuthPasswordLabel = 3036;
inline constexpr int kAuthPassword = 3030;
inline constexpr int kPrivProtocolLabel = 3038;
inline constexpr int kPrivProtocol = 3034;
inline constexpr int kPrivPasswordLabel = 3040;
inline constexpr int kPrivPassword = 3031;
inline constexpr int kCommunityGroup = 3045;
inline constexpr int kCommunityLabel = 3047;
inline constexpr int kCommunity = 3048;
inline constexpr int kRestoreDefault = 3035;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace snmp_ids

// The longest user name, password and community the dialog takes.
inline constexpr int kSnmpTextLimit = 31;

const DialogTemplate& SnmpSettingsDialogTemplate();

// A control's place in the enlarged and the compact community layouts, in
// pixels for base units 6 x 13. An empty enlarged place keeps the template's
// place; an empty compact place hides the control.
struct CommunityLayoutPlace {
    int id;
    QRect enlarged;
    QRect compact;
};
const std::vector<CommunityLayoutPlace>& CommunityLayoutPlaces();
// The dialog's client size in those layouts, and where the compact one goes.
inline constexpr QSize kEnlargedSize{372, 550};
inline constexpr QSize kCompactSize{372, 165};
inline constexpr QPoint kCompactOrigin{350, 350};

}  // namespace ui
