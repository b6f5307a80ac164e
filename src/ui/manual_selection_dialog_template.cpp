/*
 * Describes the manual selection dialog as a table that is built on the first call and handed out
 * unchanged after that. Each row gives a control's id, kind, text and rectangle, with a style and
 * a text limit where the control needs them. The limits of the edits come from the constants of
 * the manual entry form, so a change there reaches the dialog without an edit here.
 */
#include "ui/manual_selection_dialog_template.h"

#include "discovery/manual_entry_form.h"

namespace ui {

// Rectangles are x, y, width and height. In the IPX row the network edit ends at 162 (114 + 48),
// the separator covers 164 to 170 and the node edit starts at 172, so widening one means moving
// its neighbours. The wide edits and Cancel share the right edge 266 (114 + 152 and 214 + 52).
const DialogTemplate& ManualSelectionDialogTemplate() {
    using namespace manual_ids;
    constexpr int kNameLimit = static_cast<int>(discovery::kManualNameLimit);
    constexpr int kLocationLimit = static_cast<int>(discovery::kManualLocationLimit);
    constexpr int kNetworkLimit = static_cast<int>(discovery::kIpxNetworkLength);
    constexpr int kNodeLimit = static_cast<int>(discovery::kIpxNodeLength);
    constexpr int kIpv6Limit = static_cast<int>(discovery::kManualIpv6Limit);
    // The two radios come first, so that Tab reaches them as one stop and
    // then the address fields in the order they are shown.
    static const DialogTemplate kDialog{
        kTemplate,
        QStringLiteral("Manual Selection"),
        QSize(276, 145),
        {
            {kIpv4Radio, ControlKind::RadioButton, QStringLiteral("IPv4"), QRect(10, 9, 40, 10),
             style::Group},
            {kIpv6Radio, ControlKind::RadioButton, QStringLiteral("IPv6"), QRect(10, 27, 40, 10)},
            {kIpv4Label, ControlKind::Static, QStringLiteral("IP Address :"), QRect(56, 10, 56, 8),
             style::Group},
            {kIpv4Address, ControlKind::IpAddress, {}, QRect(114, 7, 100, 13)},
            {kIpv6Label, ControlKind::Static, QStringLiteral("IP Address :"), QRect(56, 28, 56, 8)},
            {kIpv6Address, ControlKind::Edit, {}, QRect(114, 25, 152, 13), 0, kIpv6Limit},
            {kIpxLabel, ControlKind::Static, QStringLiteral("IPX Address :"), QRect(10, 46, 102, 8)},
            {kIpxNetwork, ControlKind::Edit, {}, QRect(114, 43, 48, 13), 0, kNetworkLimit},
            {kIpxSeparator, ControlKind::Static, QStringLiteral(":"), QRect(164, 46, 6, 8),
             style::CenterText},
            {kIpxNode, ControlKind::Edit, {}, QRect(172, 43, 70, 13), 0, kNodeLimit},
            {kNameLabel, ControlKind::Static, QStringLiteral("Name : "), QRect(10, 66, 102, 8)},
            {kName, ControlKind::Edit, {}, QRect(114, 63, 152, 13), 0, kNameLimit},
            {kLocationLabel, ControlKind::Static, QStringLiteral("Location : "), QRect(10, 84, 102, 8)},
            {kLocation, ControlKind::Edit, {}, QRect(114, 81, 152, 13), 0, kLocationLimit},
            {kSnmpSettings, ControlKind::PushButton, QStringLiteral("&SNMP Settings"),
             QRect(10, 124, 80, 14)},
            {kOk, ControlKind::DefaultPushButton, QStringLiteral("OK"), QRect(156, 124, 52, 14)},
            {kCancel, ControlKind::PushButton, QStringLiteral("Cancel"), QRect(214, 124, 52, 14)},
        }};
    // The reference stays valid until the process ends, because the object is static.
    return kDialog;
}

}  // namespace ui
