#include "ui/snmp_settings_dialog_template.h"

namespace ui {

const DialogTemplate& SnmpSettingsDialogTemplate() {
    using namespace snmp_ids;
    static const DialogTemplate kDialog{
        kTemplate,
        QStringLiteral("SNMP Settings"),
        QSize(237, 270),
        {
            {kVersionGroup, ControlKind::GroupBox, QStringLiteral("Version"), QRect(7, 6, 223, 30)},
            {kVersionV1V2, ControlKind::RadioButton, QStringLiteral("V1,V2"), QRect(17, 18, 50, 10),
             style::Group},
            {kVersionV3, ControlKind::RadioButton, QStringLiteral("V3"), QRect(75, 18, 40, 10)},
            {kVersionBoth, ControlKind::RadioButton, QStringLiteral("V1,V2 /V3"), QRect(125, 18, 95, 10)},
            // The community controls, shown only by the community layouts.
            {kCommunityGroup, ControlKind::GroupBox, QStringLiteral("Community"), QRect(7, 6, 223, 40),
             style::Hidden},
            {kCommunityLabel, ControlKind::Static, QStringLiteral("Community &Name:"), QRect(17, 18, 150, 8),
             style::Hidden},
            {kCommunity, ControlKind::Edit, QStringLiteral(" "), QRect(17, 28, 140, 12), style::Hidden,
             kSnmpTextLimit},
            {kV3Group, ControlKind::GroupBox, QStringLiteral("SNMP V3"), QRect(7, 40, 223, 202)},
            {kOptionIdFile, ControlKind::RadioButton, QStringLiteral("User ID FIle:"), QRect(17, 52, 180, 10),
             style::Group},
            {kIdFile, ControlKind::Edit, {}, QRect(25, 64, 130, 14), style::ReadOnly},
            {kBrowse, ControlKind::PushButton, QStringLiteral("&Browse"), QRect(160, 64, 60, 14)},
            {kSeparator, ControlKind::EtchedLine, {}, QRect(25, 84, 195, 1)},
            {kOptionUserPassword, ControlKind::RadioButton, QStringLiteral("&UserName / Password:"),
             QRect(17, 90, 180, 10)},
            {kUserNameLabel, ControlKind::Static, QStringLiteral("User Name:"), QRect(25, 104, 160, 8),
             style::Group},
            {kUserName, ControlKind::Edit, {}, QRect(25, 114, 140, 12), 0, kSnmpTextLimit},
            {kAuthProtocolLabel, ControlKind::Static, QStringLiteral("Authentication Protocol:"),
             QRect(25, 130, 160, 8)},
            {kAuthProtocol, ControlKind::DropDownList, {}, QRect(25, 140, 140, 13)},
            {kAuthPasswordLabel, ControlKind::Static, QStringLiteral("Authentication Password:"),
             QRect(25, 158, 160, 8)},
            {kAuthPassword, ControlKind::Edit, {}, QRect(25, 168, 140, 12), style::Password, kSnmpTextLimit},
            {kPrivProtocolLabel, ControlKind::Static, QStringLiteral("Privacy Protocol :"),
             QRect(25, 186, 160, 8)},
            {kPrivProtocol, ControlKind::DropDownList, {}, QRect(25, 196, 140, 13)},
            {kPrivPasswordLabel, ControlKind::Static, QStringLiteral("Privacy Password"),
             QRect(25, 214, 160, 8)},
            {kPrivPassword, ControlKind::Edit, {}, QRect(25, 224, 140, 12), style::Password, kSnmpTextLimit},
            {kRestoreDefault, ControlKind::PushButton, QStringLiteral("&Resore Default"),
             QRect(7, 250, 86, 14)},
            {kOk, ControlKind::DefaultPushButton, QStringLiteral("OK"), QRect(120, 250, 52, 14),
             style::Disabled},
            {kCancel, ControlKind::PushButton, QStringLiteral("Cancel"), QRect(178, 250, 52, 14)},
        }};
    return kDialog;
}

const std::vector<CommunityLayoutPlace>& CommunityLayoutPlaces() {
    using namespace snmp_ids;
    // A default QRect is empty. Despite its name it hides a control only in the compact column; in
    // the enlarged column, as for the three version radios, it leaves the template place in force.
    const QRect hidden;
    // Enlarged, the boxes stack without overlap: Version covers y 10 to 56, Community 65 to 135,
    // SNMP V3 140 to 478, and the buttons start at 488. Compact moves the community box up by 55
    // to y 10 and the buttons to 95, leaving just the three community controls and the three
    // buttons.
    static const std::vector<CommunityLayoutPlace> kPlaces = {
        {kVersionGroup, {25, 10, 315, 46}, hidden},
        // The version radios keep their template places in the enlarged layout.
        {kVersionV1V2, hidden, hidden},
        {kVersionV3, hidden, hidden},
        {kVersionBoth, hidden, hidden},
        {kCommunityGroup, {25, 65, 315, 70}, {25, 10, 315, 70}},
        {kCommunityLabel, {42, 85, 261, 18}, {37, 30, 261, 18}},
        {kCommunity, {42, 105, 208, 23}, {36, 50, 208, 23}},
        {kV3Group, {25, 140, 315, 338}, hidden},
        {kOptionIdFile, {41, 161, 248, 16}, hidden},
        {kIdFile, {42, 180, 168, 23}, hidden},
        {kBrowse, {235, 180, 75, 23}, hidden},
        {kSeparator, {42, 209, 281, 2}, hidden},
        {kOptionUserPassword, {41, 222, 263, 16}, hidden},
        {kUserNameLabel, {42, 240, 261, 18}, hidden},
        {kUserName, {42, 260, 208, 18}, hidden},
        {kAuthProtocolLabel, {42, 286, 242, 13}, hidden},
        {kAuthProtocol, {42, 303, 209, 23}, hidden},
        {kAuthPasswordLabel, {42, 333, 242, 13}, hidden},
        {kAuthPassword, {42, 348, 209, 23}, hidden},
        {kPrivProtocolLabel, {42, 374, 242, 13}, hidden},
        {kPrivProtocol, {42, 393, 209, 23}, hidden},
        {kPrivPasswordLabel, {42, 416, 242, 13}, hidden},
        {kPrivPassword, {42, 431, 209, 23}, hidden},
        {kRestoreDefault, {25, 488, 129, 23}, {25, 95, 129, 23}},
        {kOk, {180, 488, 75, 23}, {180, 95, 75, 23}},
        {kCancel, {264, 488, 75, 23}, {264, 95, 75, 23}},
    };
    return kPlaces;
}

}  // namespace ui
