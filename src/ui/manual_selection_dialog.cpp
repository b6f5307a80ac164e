/*
 * Asks the user to enter one device by hand, with a name, a location and an IPv4, IPv6 or IPX
 * address. SetUsable has to be called before the dialog starts, because OnInitDialog decides from
 * its flags which controls are enabled and which address kind is selected. The radio buttons then
 * switch between the two IP kinds through OnCommand. OnOK gathers texts and flags into a form and
 * leaves the judgement to CheckManualEntry; a refusal keeps the dialog open, a pass stores the
 * results and closes it. SNMP settings opened from here take effect outside this dialog, so
 * OnCancel puts them back.
 */
#include "ui/manual_selection_dialog.h"

#include <QLineEdit>

#include "config/discovery_module.h"
#include "discovery/discovery_session.h"
#include "discovery/manual_entry_form.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/id_file_sync.h"
#include "store/snmp_settings_values.h"
#include "ui/manual_selection_dialog_template.h"
#include "ui/native_window.h"
#include "ui/snmp_settings_dialog.h"

namespace ui {

namespace {

using namespace manual_ids;

// Language strings of the dialog.
enum : unsigned {
    // These numbers are the keys passed to language_.String(), so they must stay in step with the
    // language library.
    kCancelText = 3,
    kOkText = 4,
    kNameLabelText = 43,
    kIpLabelText = 44,
    kLocationLabelText = 45,
    kErrorCaption = 46,
    kCaption = 69,
    kIpxLabelText = 87,
    kIpv4Text = 134,
    kIpv6Text = 135,
    kSnmpSettingsText = 190,
};

// OnInitDialog puts this in the IPv4 field, so an untouched field reaches CheckManualEntry with
// this text rather than empty.
constexpr const char* kNoAddress = "255.255.255.255";

// Turns the field named by a refusal into the control to focus. 0 means no control, which OnOK
// tests for. The switch has no default, so a compiler can warn when a new field is not handled.
int FieldId(discovery::ManualEntryField field) {
    switch (field) {
        case discovery::ManualEntryField::Name:
            return kName;
        case discovery::ManualEntryField::Location:
            return kLocation;
        case discovery::ManualEntryField::IpxNetwork:
            return kIpxNetwork;
        case discovery::ManualEntryField::IpxNode:
            return kIpxNode;
        case discovery::ManualEntryField::Ipv4:
            return kIpv4Address;
        case discovery::ManualEntryField::Ipv6:
            return kIpv6Address;
        case discovery::ManualEntryField::None:
            break;
    }
    return 0;
}

}  // namespace

// The language library is loaded here, but a failed load is noticed in OnInitDialog, which can
// still refuse to start.
ManualSelectionDialog::ManualSelectionDialog(const caller::Caller& caller, QWidget* parent)
    : Dialog(ManualSelectionDialogTemplate(), parent),
      caller_(caller),
      language_(caller.LoadLanguageLibrary()) {}

// Stores the flags without updating any control. The enabled states follow from them once, in
// OnInitDialog, while the radio handlers and OnOK read some of them again later.
void ManualSelectionDialog::SetUsable(bool ipx, bool tcpIp, bool ipv4, bool ipv6) {
    ipxUsable_ = ipx;
    tcpIpUsable_ = tcpIp;
    ipv4Usable_ = ipv4;
    ipv6Usable_ = ipv6;
}

QString ManualSelectionDialog::Text(unsigned id) const {
    return QString::fromStdString(language_.String(id));
}

bool ManualSelectionDialog::OnInitDialog() {
    // Comes first because every text below is taken from the language library.
    if (!language_) {
        ReportMissingLanguage();
        return false;
    }
    ShowControl(kSnmpSettings, OffersSnmpSettings(caller_));

    SetControlText(kIpv4Address, kNoAddress);
    setWindowTitle(Text(kCaption));
    // Has to run before the accessible names are built, since those read the IP label texts back
    // from the controls.
    for (const auto& [id, text] :
         std::initializer_list<std::pair<int, unsigned>>{{kIpv4Radio, kIpv4Text},
                                                         {kIpv6Radio, kIpv6Text},
                                                         {kIpv4Label, kIpLabelText},
                                                         {kIpv6Label, kIpLabelText},
                                                         {kIpxLabel, kIpxLabelText},
                                                         {kNameLabel, kNameLabelText},
                                                         {kLocationLabel, kLocationLabelText},
                                                         {kSnmpSettings, kSnmpSettingsText},
                                                         {kOk, kOkText},
                                                         {kCancel, kCancelText}})
        SetControlText(id, Text(text));
    // Both address fields are labelled alike; a screen reader tells them
    // apart by their kind.
    Control(kIpv4Address)->setAccessibleName(Text(kIpv4Text) + u' ' + ControlText(kIpv4Label));
    Control(kIpv6Address)->setAccessibleName(Text(kIpv6Text) + u' ' + ControlText(kIpv6Label));

    // Both IP kinds start disabled, and the blocks below open up what is usable. With both usable,
    // both radios are enabled but IPv4 is selected and the IPv6 field stays disabled until its
    // radio is chosen. With IPv6 alone, it is selected at once.
    for (const int id : {kIpv4Radio, kIpv6Radio, kIpv4Address, kIpv4Label, kIpv6Address, kIpv6Label})
        EnableControl(id, false);
    CheckRadio(kIpv4Radio, kIpv6Radio, 0);
    if (ipv4Usable_) {
        EnableControl(kIpv4Radio, true);
        CheckRadio(kIpv4Radio, kIpv6Radio, kIpv4Radio);
        EnableControl(kIpv4Address, true);
        EnableControl(kIpv4Label, true);
        ipv4Selected_ = true;
    }
    // The flag from SetUsable is not enough for IPv6; the system has to support it as well.
    if (ipv6Usable_ && discovery::IPv6OsSupport(caller_) != 0) {
        EnableControl(kIpv6Radio, true);
        if (!ipv4Usable_) {
            CheckRadio(kIpv4Radio, kIpv6Radio, kIpv6Radio);
            EnableControl(kIpv6Address, true);
            EnableControl(kIpv6Label, true);
            ipv6Selected_ = true;
        }
    }
    if (!ipxUsable_) {
        for (const int id : {kIpxLabel, kIpxNetwork, kIpxSeparator, kIpxNode}) EnableControl(id, false);
    }
    // Taken before the user can open the SNMP settings, so that RestoreCommunity writes back the
    // value from before any change made there.
    communityAtStart_ = store::ReadCommName();
    return true;
}

void ManualSelectionDialog::OnCommand(int id) {
    switch (id) {
        case kIpv4Radio:
            // Acts just for the radio that is now checked, so a command from the one losing its
            // check does not switch the kind back.
            if (IsChecked(kIpv4Radio)) SelectIpv4();
            return;
        case kIpv6Radio:
            if (IsChecked(kIpv6Radio)) SelectIpv6();
            return;
        case kSnmpSettings:
            OpenSnmpSettings();
            return;
        default:
            Dialog::OnCommand(id);
    }
}

void ManualSelectionDialog::SelectIpv4() {
    if (!tcpIpUsable_) return;
    // The two flags change together so that one kind is selected at a time. The disabled field
    // keeps its text, and the user finds it again on switching back.
    ipv4Selected_ = true;
    ipv6Selected_ = false;
    EnableControl(kIpv4Address, true);
    EnableControl(kIpv4Label, true);
    EnableControl(kIpv6Address, false);
    EnableControl(kIpv6Label, false);
}

void ManualSelectionDialog::SelectIpv6() {
    if (!tcpIpUsable_ || !ipv6Usable_) return;
    ipv4Selected_ = false;
    ipv6Selected_ = true;
    EnableControl(kIpv4Address, false);
    EnableControl(kIpv4Label, false);
    EnableControl(kIpv6Address, true);
    EnableControl(kIpv6Label, true);
}

void ManualSelectionDialog::OpenSnmpSettings() {
    SnmpSettingsDialog settings(caller_, this);
    settings.SetV3Allowed(false);
    // The left edge comes from this dialog's parent window, the top from openerTop_. Without a
    // parent the empty rectangle gives a left of 0.
    const QRect parentRect = parentWidget() ? parentWidget()->frameGeometry() : QRect();
    settings.SetOrigin(QPoint(parentRect.left(), openerTop_));
    settings.RunModal();
}

// The refusal number of a verdict is itself a language string id, so OnOK passes it here
// unchanged.
void ManualSelectionDialog::ShowError(unsigned id) {
    platform::ShowMessageBox(NativeHandle(this), language_.String(id), language_.String(kErrorCaption),
                             platform::kMbOk | platform::kMbIconError);
}

void ManualSelectionDialog::OnOK() {
    discovery::ManualEntryForm form;
    form.name = ControlText(kName).toStdString();
    form.location = ControlText(kLocation).toStdString();
    form.ipxNetwork = ControlText(kIpxNetwork).toStdString();
    form.ipxNode = ControlText(kIpxNode).toStdString();
    // Both addresses are read even though one field may be disabled; the selected flags below tell
    // the check which one counts.
    form.ipv4 = ControlText(kIpv4Address).toStdString();
    form.ipv6 = ControlText(kIpv6Address).toStdString();
    form.tcpIpUsable = tcpIpUsable_;
    form.ipv6Usable = ipv6Usable_;
    form.ipxUsable = ipxUsable_;
    form.ipv4Selected = ipv4Selected_;
    form.ipv6Selected = ipv6Selected_;

    const discovery::ManualEntryVerdict verdict = discovery::CheckManualEntry(form);
    if (!verdict.passed()) {
        // The message comes before the focus change, because the box takes the focus while it is
        // open.
        ShowError(verdict.refusal);
        const int field = FieldId(verdict.field);
        if (verdict.refusal == discovery::manual_refusal::kNameMissing) SetControlText(kName, QString());
        // Selecting the whole text lets the next key typed replace the refused value. The cast
        // gives null for a control that is not a line edit, which is then just focused.
        if (auto* edit = qobject_cast<QLineEdit*>(Control(field))) edit->selectAll();
        if (field != 0) FocusControl(field);
        return;
    }
    // The address is the one the check produced, while name and location are kept as typed. All
    // three are set on a pass alone, so a refused attempt leaves earlier values untouched.
    address_ = verdict.address;
    name_ = form.name;
    location_ = form.location;
    EndDialog(platform::kIdOk);
}

void ManualSelectionDialog::RestoreCommunity() const {
    store::WriteBackOwnCommunity(communityAtStart_, caller_, language_);
}

void ManualSelectionDialog::OnCancel() {
    // Undo what "SNMP Settings" may have changed here.
    store::SyncLastSelectedIDFile(caller_, store::kSyncRestoreApplicationFile);
    RestoreCommunity();
    EndDialog(platform::kIdCancel);
}

}  // namespace ui
