/*
 * Describes the discovery settings window as a single table of controls, where a row gives an id,
 * kind, caption, rectangle and, for some rows, a style and text limit. The table is built on the
 * first call and shared by later callers. The behaviour behind the controls lives in the dialog
 * class, which finds them by the ids used here.
 */
#include "ui/discovery_settings_dialog_template.h"

namespace ui {

const DialogTemplate& DiscoverySettingsDialogTemplate() {
    using namespace settings_ids;
    // Fits a fully written IPv6 address: eight groups of four hex digits and seven colons, 8 * 4 +
    // 7 = 39.
    constexpr int kIpv6TextLimit = 39;
    // Some rectangles depend on each other. The list ends at x 22 + 176 = 198, exactly where its
    // button starts. Expanded to 4.5 times its height of 15, it reaches y 27 + 67.5 = 94.5, which
    // covers the IPX box at 79 but stops above the TCP/IP box at 97. The letters after '&' are
    // access keys and differ from one another; a new caption needs an unused letter.
    static const DialogTemplate kDialog{
        kTemplate,
        QStringLiteral("Discovery Settings"),
        QSize(253, 292),
        {
            {kDevicesGroup, ControlKind::GroupBox, QStringLiteral("Devices"), QRect(7, 9, 235, 49)},
            {kFamilyList, ControlKind::CheckListBox, {}, QRect(22, 27, 176, 15), style::Border},
            {kFamilyListToggle, ControlKind::BitmapButton, {}, QRect(198, 29, 20, 11)},
            {kNetworkGroup, ControlKind::GroupBox, QStringLiteral("Network"), QRect(7, 66, 235, 177)},
            {kIpxSearch, ControlKind::CheckBox, QStringLiteral("Enable &IPX/SPX Search"),
             QRect(19, 79, 129, 10)},
            {kTcpIpSearch, ControlKind::CheckBox, QStringLiteral("Enable &TCP/IP Search"),
             QRect(19, 97, 129, 10)},
            {kLocalSubnet, ControlKind::RadioButton, QStringLiteral("Search &local subnet"),
             QRect(31, 110, 143, 10), style::Group},
            {kRange, ControlKind::RadioButton, QStringLiteral("Specify a &range"), QRect(31, 122, 113, 10)},
            {kIpv4, ControlKind::CheckBox, QStringLiteral("IPv4"), QRect(32, 137, 31, 10), style::Group},
            {kIpv4FromLabel, ControlKind::Static, QStringLiteral("From:"), QRect(43, 152, 18, 8)},
            {kIpv4From, ControlKind::IpAddress, {}, QRect(73, 147, 100, 15)},
            {kIpv4ToLabel, ControlKind::Static, QStringLiteral("To:"), QRect(43, 170, 18, 8)},
            {kIpv4To, ControlKind::IpAddress, {}, QRect(73, 167, 100, 15)},
            {kIpv6, ControlKind::CheckBox, QStringLiteral("IPv6"), QRect(32, 189, 31, 10)},
            {kIpv6FromLabel, ControlKind::Static, QStringLiteral("From:"), QRect(43, 204, 18, 8)},
            {kIpv6From, ControlKind::Edit, {}, QRect(74, 201, 142, 14), 0, kIpv6TextLimit},
            {kIpv6ToLabel, ControlKind::Static, QStringLiteral("To:"), QRect(43, 224, 18, 8)},
            {kIpv6To, ControlKind::Edit, {}, QRect(74, 221, 142, 14), 0, kIpv6TextLimit},
            {kSnmpSettings, ControlKind::PushButton, QStringLiteral("&SNMP Settings"),
             QRect(11, 244, 87, 14)},
            {-1, ControlKind::EtchedLine, {}, QRect(9, 260, 235, 1)},
            {kOk, ControlKind::DefaultPushButton, QStringLiteral("OK"), QRect(45, 270, 59, 13)},
            {kCancel, ControlKind::PushButton, QStringLiteral("Cancel"), QRect(113, 270, 59, 13)},
            {kHelp, ControlKind::PushButton, QStringLiteral("Help"), QRect(181, 270, 59, 13)},
        }};
    return kDialog;
}

}  // namespace ui
