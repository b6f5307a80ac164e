#include "ui/discovery_dialog_template.h"

namespace ui {

const DialogTemplate& DiscoveryDialogTemplate() {
    using namespace discovery_ids;
    static const DialogTemplate kDialog{
        kTemplate,
        QStringLiteral("AmbrelJobWatch Local Discovery"),
        QSize(332, 295),
        {
            {kDeviceList,
             ControlKind::ListView,
             {},
             QRect(8, 8, 319, 175),
             style::SingleSelection | style::ShowSelectionAlways | style::Border},
            {kStartStop, ControlKind::PushButton, QStringLiteral("Start &Discovery"),
             QRect(236, 198, 90, 13)},
            {kAdvanced, ControlKind::PushButton, QStringLiteral("&Advanced..."), QRect(236, 216, 90, 13)},
            {kManualSelection, ControlKind::PushButton, QStringLiteral("&Manual Selection"),
             QRect(236, 240, 90, 13)},
            {kOk, ControlKind::PushButton, QStringLiteral("OK"), QRect(131, 277, 59, 13), style::Disabled},
            {kCancel, ControlKind::PushButton, QStringLiteral("Cancel"), QRect(199, 277, 59, 13)},
            {kHelp, ControlKind::PushButton, QStringLiteral("Help"), QRect(267, 277, 59, 13)},
            {-1, ControlKind::EtchedLine, {}, QRect(7, 272, 319, 1)},
            {kStatus, ControlKind::Static,
             QStringLiteral("Please wait while AmbrelJobWatch discovers the VK controllers on your network."),
             QRect(66, 192, 125, 34), style::Multiline},
            {kAnimationMark, ControlKind::Static, {}, QRect(14, 193, 32, 32), style::Hidden},
            {kLink, ControlKind::Static, {}, QRect(7, 258, 319, 8)},
            {kInformationCaption, ControlKind::Static, QStringLiteral("Device Information"),
             QRect(7, 247, 132, 10)},
        }};
    return kDialog;
}

}  // namespace ui
