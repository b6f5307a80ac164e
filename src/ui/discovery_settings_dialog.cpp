#include "ui/discovery_settings_dialog.h"

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <vector>

#include "config/discovery_module.h"
#include "discovery/discovery_session.h"
#include "discovery/family_rows.h"
#include "discovery/local_probes.h"
#include "discovery/search_settings_checks.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/id_file_sync.h"
#include "store/snmp_settings_values.h"
#include "ui/bitmaps.h"
#include "ui/caller_help_file.h"
#include "ui/check_list_box.h"
#include "ui/discovery_settings_dialog_template.h"
#include "ui/help_viewer.h"
#include "ui/native_window.h"
#include "ui/snmp_settings_dialog.h"

namespace ui {

namespace {

using namespace settings_ids;

// Language strings of the dialog.
enum : unsigned {
    kHelpText = 2,
    kCancelText = 3,
    kOkText = 4,
    kTcpIpText = 6,
    kLocalSubnetText = 7,
    kRangeText = 8,
    kFromText = 9,
    kToText = 10,
    kDevicesText = 12,
    kNetworkText = 13,
    kIpxText = 42,
    kCaption = 70,
    kIpv4Text = 134,
    kIpv6Text = 135,
    kSnmpSettingsText = 190,
    kExpandListText = 241,
    kCollapseListText = 242,
};

constexpr int kHelpContextDiscoverySettings = 1003;
// Width in pixels of one frame in the arrow bitmaps, by which Arrow cuts the strip.
constexpr int kArrowWidth = 23;
// ToggleFamilyList multiplies the list's height by this to open it and divides by it to close it:
// 20 pixels become 90 and then 20 again.
constexpr double kExpandFactor = 4.5;

// Looks at both places where a family can be switched on, the four named fields and the flag
// array. OnOK calls it after the list's checks have been taken over, otherwise it would judge the
// old choice.
bool AnyFamilyFlag(const discovery::DiscoverySettings& settings) {
    if (settings.m_bFindVK310 || settings.m_bFindVK320 || settings.m_bFindZN2 || settings.m_bFindLarch)
        return true;
    for (const int32_t flag : settings.m_familyFlags)
        if (flag) return true;
    return false;
}

// Only the first frame is used. A strip that yields no frames gives an empty pixmap, since first()
// must not be called on an empty list.
QPixmap Arrow(int id) {
    const QList<QPixmap> frames = SplitImageStrip(LoadBitmap(id), kArrowWidth, kMagentaKey);
    return frames.isEmpty() ? QPixmap() : frames.first();
}

}  // namespace

DiscoverySettingsDialog::DiscoverySettingsDialog(const discovery::DiscoverySettings& settings,
                                                 const caller::Caller& caller, QWidget* parent)
    : Dialog(DiscoverySettingsDialogTemplate(), parent),
      settings_(settings),
      caller_(caller),
      language_(caller.LoadLanguageLibrary()),
      ipv6OsSupport_(discovery::IPv6OsSupport(caller) != 0),
      rangeChoice_(settings.m_bUseSubnet == 0 ? 1 : 0) {
    if (!Ipv4Usable()) {
        settings_.m_bIPv4 = 0;
        settings_.m_ipv4RangeFrom = "0.0.0.0";
        settings_.m_ipv4RangeTo = "0.0.0.0";
    }
    if (!Ipv6Usable()) {
        settings_.m_bIPv6 = 0;
        settings_.m_strIPv6RangeFrom.clear();
        settings_.m_strIPv6RangeTo.clear();
    }
}

bool DiscoverySettingsDialog::Ipv4Usable() const {
    return settings_.m_bIPv4Installed != 0;
}

// IPv6 must be installed and also supported by the operating system for this caller mode; the
// second answer is fetched once, in the constructor.
bool DiscoverySettingsDialog::Ipv6Usable() const {
    return settings_.m_bIPv6Installed != 0 && ipv6OsSupport_;
}

QString DiscoverySettingsDialog::Text(unsigned id) const {
    return QString::fromStdString(language_.String(id));
}

bool DiscoverySettingsDialog::OnInitDialog() {
    if (!language_) {
        ReportMissingLanguage();
        return false;
    }
    {
        // The rules run once every value is in (OnTcpIpClicked below): run
        // on each check as it is set, they would read the ones not yet set.
        const RulesHeld held(*this);
        LoadValues();
        const auto offer = [this](int id, bool checked, bool available) {
            EnableControl(id, available);
            SetChecked(id, checked && available);
        };
        offer(kTcpIpSearch, settings_.m_bDoIpDiscovery, settings_.m_bTcpIpInstalled);
        offer(kIpxSearch, settings_.m_bDoIpxDiscovery, settings_.m_bIpxInstalled && caller_.IsConfigured());
        offer(kIpv4, settings_.m_bIPv4, Ipv4Usable());
        offer(kIpv6, settings_.m_bIPv6, Ipv6Usable());
    }
    ShowControl(kSnmpSettings, OffersSnmpSettings(caller_));
    rangeSelected_ = IsChecked(kRange);

    down_ = Arrow(kListDownBitmap);
    up_ = Arrow(kListUpBitmap);
    FillFamilyList();
    CheckList(kFamilyList)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetListExpanded(false);

    if (settings_.m_bDoIpDiscovery && settings_.m_bUseSubnet == 1) OnSubnetClicked();

    setWindowTitle(Text(kCaption));
    for (const auto& [id, text] :
         std::initializer_list<std::pair<int, unsigned>>{{kDevicesGroup, kDevicesText},
                                                         {kNetworkGroup, kNetworkText},
                                                         {kIpxSearch, kIpxText},
                                                         {kTcpIpSearch, kTcpIpText},
                                                         {kLocalSubnet, kLocalSubnetText},
                                                         {kRange, kRangeText},
                                                         {kIpv4, kIpv4Text},
                                                         {kIpv4FromLabel, kFromText},
                                                         {kIpv4ToLabel, kToText},
                                                         {kIpv6, kIpv6Text},
                                                         {kIpv6FromLabel, kFromText},
                                                         {kIpv6ToLabel, kToText},
                                                         {kSnmpSettings, kSnmpSettingsText},
                                                         {kOk, kOkText},
                                                         {kCancel, kCancelText},
                                                         {kHelp, kHelpText}})
        SetControlText(id, Text(text));
    // The four bounds are labelled "From:" and "To:" alike; a screen reader
    // tells them apart by their IP version.
    Control(kIpv4From)->setAccessibleName(Text(kIpv4Text) + u' ' + Text(kFromText));
    Control(kIpv4To)->setAccessibleName(Text(kIpv4Text) + u' ' + Text(kToText));
    Control(kIpv6From)->setAccessibleName(Text(kIpv6Text) + u' ' + Text(kFromText));
    Control(kIpv6To)->setAccessibleName(Text(kIpv6Text) + u' ' + Text(kToText));

    OnTcpIpClicked();
    settings_.m_bDoIpxDiscovery = IsChecked(kIpxSearch);
    communityAtStart_ = store::ReadCommName();
    return true;
}

// The values into the controls.
void DiscoverySettingsDialog::LoadValues() {
    SetChecked(kTcpIpSearch, settings_.m_bDoIpDiscovery);
    SetChecked(kIpxSearch, settings_.m_bDoIpxDiscovery);
    SetChecked(kIpv4, settings_.m_bIPv4);
    SetChecked(kIpv6, settings_.m_bIPv6);
    CheckRadio(kLocalSubnet, kRange, rangeChoice_ == 0 ? kLocalSubnet : kRange);
    const bool ipv4 = Ipv4Usable();
    SetControlText(kIpv4From,
                   ipv4 ? QString::fromStdString(settings_.m_ipv4RangeFrom.get_printable()) : QString());
    SetControlText(kIpv4To,
                   ipv4 ? QString::fromStdString(settings_.m_ipv4RangeTo.get_printable()) : QString());
    if (Ipv6Usable()) {
        SetControlText(kIpv6From, QString::fromStdString(settings_.m_strIPv6RangeFrom));
        SetControlText(kIpv6To, QString::fromStdString(settings_.m_strIPv6RangeTo));
    }
}

void DiscoverySettingsDialog::FillFamilyList() {
    QListWidget* list = CheckList(kFamilyList);
    auto* checkList = static_cast<CheckListBox*>(list);
    if (caller_.IsLegacyDiscovery()) {
        ShowLegacyRows();
    } else if (caller_.IsConfigured()) {
        list->clear();
        for (const discovery::ConfiguredFamilyRow& row : discovery::LoadConfiguredFamilyRows())
            checkList->AddItem(row.text >= 0 ? Text(static_cast<unsigned>(row.text)) : QString(),
                               row.checked);
        FitRows();
    }
}

void DiscoverySettingsDialog::ShowLegacyRows() {
    auto* list = static_cast<CheckListBox*>(CheckList(kFamilyList));
    list->clear();
    for (const discovery::LegacyFamilyRow& row : discovery::LegacyFamilyRows(caller_))
        list->AddItem(Text(row.text), settings_.m_familyFlags[row.flag] != 0);
    FitRows();
}

void DiscoverySettingsDialog::FitRows() {
    // Every row as high as the collapsed list's inside, so that it shows
    // exactly one row, whole.
    QListWidget* list = CheckList(kFamilyList);
    // Measured once, at the first filling, while the list is still collapsed. Later calls may find
    // it expanded and must keep the first value. A list 24 pixels high with a frame of 2 gives 20,
    // and the result is at least 1.
    if (rowHeight_ == 0) rowHeight_ = std::max(1, list->height() - 2 * list->frameWidth());
    for (int row = 0; row < list->count(); ++row) list->item(row)->setSizeHint(QSize(0, rowHeight_));
}

void DiscoverySettingsDialog::TakeLegacyChecks() {
    auto* list = static_cast<CheckListBox*>(CheckList(kFamilyList));
    const std::vector<discovery::LegacyFamilyRow> rows = discovery::LegacyFamilyRows(caller_);
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < list->count(); ++i)
        settings_.m_familyFlags[rows[i].flag] = list->IsItemChecked(static_cast<int>(i)) ? 1 : 0;
}

// Sets the state and the look of the toggle button only; the list itself is resized in
// ToggleFamilyList.
void DiscoverySettingsDialog::SetListExpanded(bool expanded) {
    listExpanded_ = expanded;
    auto* button = qobject_cast<QPushButton*>(Control(kFamilyListToggle));
    const QPixmap& arrow = expanded ? up_ : down_;
    button->setIcon(QIcon(arrow));
    button->setIconSize(arrow.size());
    QString name = Text(expanded ? kCollapseListText : kExpandListText);
    // A language library without the expand and collapse texts still leaves the button a name for
    // screen readers.
    if (name.isEmpty()) name = Text(kDevicesText);
    button->setAccessibleName(name);
    button->setToolTip(name);
}

void DiscoverySettingsDialog::ToggleFamilyList() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    auto* list = static_cast<CheckListBox*>(CheckList(kFamilyList));
    const bool expanding = !listExpanded_;
    list->clearSelection();
    const QSize size = list->size();
    if (expanding) {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ShowControl(kIpxSearch, false);
        list->resize(size.width(), static_cast<int>(size.height() * kExpandFactor));
        // It covers the controls below it.
        list->raise();
        update();
    } else {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ShowControl(kIpxSearch, true);
        list->resize(size.width(), static_cast<int>(size.height() / kExpandFactor));
    }
    SetListExpanded(expanding);
    if (caller_.IsLegacyDiscovery()) {
        TakeLegacyChecks();
        ShowLegacyRows();
    }
    list->clearSelection();
}

bool DiscoverySettingsDialog::OnKeyDown(int key, Qt::KeyboardModifiers) {
    if (!listExpanded_) return false;
    auto* list = static_cast<CheckListBox*>(CheckList(kFamilyList));
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int row = selected.isEmpty() ? -1 : list->row(selected.first());
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            ToggleFamilyList();
            return false;
        case Qt::Key_Escape:
            // Closes the list, not the dialog: its edits stay.
            ToggleFamilyList();
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Left:
        case Qt::Key_Right: {
            int next = row;
            if (key == Qt::Key_Down) next = row < 0 ? 0 : row + 1;
            if (key == Qt::Key_Up && row > 0) next = row - 1;
            if (next >= 0 && next < list->count() && next != row) {
                list->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
            }
            FocusControl(kOk);
            return true;
        }
        case Qt::Key_Space:
            if (row < 0) return false;
            list->SetItemChecked(row, !list->IsItemChecked(row));
            return true;
        default:
            return false;
    }
}

void DiscoverySettingsDialog::OnCommand(int id) {
    switch (id) {
        case kTcpIpSearch:
            OnTcpIpClicked();
            return;
        case kIpv4:
            OnIpv4Clicked();
            return;
        case kIpv6:
            OnIpv6Clicked();
            return;
        case kRange:
            // Acts only if the button is now checked, so that a notice from the radio button
            // losing its mark does not switch the choice back. The subnet button below follows the
            // same rule.
            if (IsChecked(kRange)) OnRangeClicked();
            return;
        case kLocalSubnet:
            if (IsChecked(kLocalSubnet)) OnSubnetClicked();
            return;
        case kFamilyListToggle:
            ToggleFamilyList();
            return;
        case kIpxSearch:
            settings_.m_bDoIpxDiscovery = IsChecked(kIpxSearch);
            return;
        case kSnmpSettings:
            OnSnmpSettings();
            return;
        default:
            Dialog::OnCommand(id);
    }
}

// First enables controls by TCP/IP, usability and the subnet choice. The two calls at the end then
// narrow the bounds by the IPv4 and IPv6 boxes and store those flags. Switching TCP/IP off clears
// the flags but leaves the boxes checked, so switching it on again brings back the earlier choice.
void DiscoverySettingsDialog::OnTcpIpClicked() {
    const bool tcpIp = IsChecked(kTcpIpSearch);
    const bool subnet = IsChecked(kLocalSubnet);
    settings_.m_bDoIpDiscovery = tcpIp;
    for (const int id : {kLocalSubnet, kRange, kIpv4FromLabel, kIpv4ToLabel}) EnableControl(id, tcpIp);
    EnableControl(kIpv4, tcpIp && Ipv4Usable());
    for (const int id : {kIpv6, kIpv6FromLabel, kIpv6ToLabel}) EnableControl(id, tcpIp && Ipv6Usable());
    for (const int id : {kIpv4From, kIpv4To}) EnableControl(id, tcpIp && Ipv4Usable() && !subnet);
    for (const int id : {kIpv6From, kIpv6To}) EnableControl(id, tcpIp && Ipv6Usable() && !subnet);
    OnIpv4Clicked();
    OnIpv6Clicked();
}

// For an unusable IPv4 it returns early and the flag stays 0, as the constructor set it. The
// bounds can be edited only with TCP/IP and IPv4 on and the subnet not chosen.
void DiscoverySettingsDialog::OnIpv4Clicked() {
    if (!Ipv4Usable()) return;
    settings_.m_bIPv4 = IsChecked(kTcpIpSearch) && IsChecked(kIpv4);
    for (const int id : {kIpv4From, kIpv4To})
        EnableControl(id, settings_.m_bIPv4 && !IsChecked(kLocalSubnet));
}

void DiscoverySettingsDialog::OnIpv6Clicked() {
    if (!settings_.m_bTcpIpInstalled || !Ipv6Usable()) return;
    settings_.m_bIPv6 = IsChecked(kTcpIpSearch) && IsChecked(kIpv6);
    for (const int id : {kIpv6From, kIpv6To})
        EnableControl(id, settings_.m_bIPv6 && !IsChecked(kLocalSubnet));
}

// Leaves the texts of the bounds alone. After a change from the local subnet, the IPv4 fields
// still show the computed block as a starting point, while the IPv6 fields are empty.
void DiscoverySettingsDialog::OnRangeClicked() {
    CheckRadio(kLocalSubnet, kRange, kRange);
    rangeSelected_ = true;
    if (Ipv6Usable()) {
        EnableControl(kIpv6, true);
        SetChecked(kIpv6, settings_.m_bIPv6);
    }
    for (const int id : {kIpv4From, kIpv4To}) EnableControl(id, Ipv4Usable() && settings_.m_bIPv4);
    for (const int id : {kIpv6From, kIpv6To}) EnableControl(id, Ipv6Usable() && settings_.m_bIPv6);
}

// Discards an entered IPv6 range, locks all four bounds and shows the IPv4 block computed from the
// subnet mask and the local address. OnInitDialog calls it too, to show the block at the start.
void DiscoverySettingsDialog::OnSubnetClicked() {
    CheckRadio(kLocalSubnet, kRange, kLocalSubnet);
    rangeSelected_ = false;
    if (Ipv6Usable()) {
        EnableControl(kIpv6, true);
        SetChecked(kIpv6, settings_.m_bIPv6);
    }
    SetControlText(kIpv6From, QString());
    SetControlText(kIpv6To, QString());
    for (const int id : {kIpv4From, kIpv4To, kIpv6From, kIpv6To}) EnableControl(id, false);
    if (Ipv4Usable()) {
        snmp::IpAddress from;
        snmp::IpAddress to;
        discovery::SubnetBlockRange(settings_.m_subnetMask, settings_.m_localAddress, from, to);
        SetControlText(kIpv4From, QString::fromStdString(from.get_printable()));
        SetControlText(kIpv4To, QString::fromStdString(to.get_printable()));
    }
}

void DiscoverySettingsDialog::OnSnmpSettings() {
    SnmpSettingsDialog settings(caller_, this);
    settings.SetV3Allowed(true);
    settings.SetOrigin(parentWidget() ? parentWidget()->frameGeometry().topLeft() : QPoint());
    settings.RunModal();
}

void DiscoverySettingsDialog::OnHelp() {
    if (const std::optional<QString> file = CallerHelpFile(caller_, language_))
        helpWindow_ = ShowHelp(this, *file, kHelpContextDiscoverySettings);
}

void DiscoverySettingsDialog::Refuse(unsigned text, unsigned caption, bool warning, int focusId) {
    platform::ShowMessageBox(NativeHandle(this), discovery::RefusalText(text, language_),
                             language_.String(caption),
                             platform::kMbOk | (warning ? platform::kMbIconWarning : platform::kMbIconError));
    if (auto* edit = qobject_cast<QLineEdit*>(Control(focusId))) edit->selectAll();
    FocusControl(focusId);
}

void DiscoverySettingsDialog::OnOK() {
    // What "SNMP Settings" made of the application ID file is the new
    // last-selected copy.
    store::SyncLastSelectedIDFile(caller_, store::kSyncKeepApplicationFile);
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    auto* list = static_cast<CheckListBox*>(CheckList(kFamilyList));
    bool anyChecked = false;
    const bool configured = caller_.IsConfigured() && caller_.HasConfiguration();
    if (configured) {
        const int families = static_cast<int>(discovery::ConfiguredFamilyCount());
        for (int row = 0; row < list->count() && row < families; ++row)
            anyChecked = anyChecked || list->IsItemChecked(row);
    }
    if (caller_.IsLegacyDiscovery()) {
        if (listExpanded_)
            TakeLegacyChecks();
        else
            ToggleFamilyList();
    } else if (configured) {
        if (anyChecked) {
            std::vector<bool> checks;
            for (int row = 0; row < list->count(); ++row) checks.push_back(list->IsItemChecked(row));
            discovery::StoreConfiguredFamilyChecks(checks);
        }
        // A configured caller searches by its product families.
        settings_.m_bFindVK310 = settings_.m_bFindVK320 = settings_.m_bFindZN2 = settings_.m_bFindLarch = 0;
        settings_.m_familyFlags.fill(0);
    }

    discovery::SearchChoice choice;
    choice.ipSearch = settings_.m_bDoIpDiscovery;
    choice.ipxSearch = settings_.m_bDoIpxDiscovery;
    choice.tcpIpInstalled = settings_.m_bTcpIpInstalled;
    choice.ipxInstalled = settings_.m_bIpxInstalled;
    choice.anyFamily = AnyFamilyFlag(settings_) || (caller_.IsConfigured() && anyChecked);
    choice.ipv4 = settings_.m_bIPv4;
    choice.ipv6 = settings_.m_bIPv6;
    const discovery::SearchRefusal refusal = discovery::CheckSearchChoice(choice);
    if (!refusal.passed()) {
        // The list shows what is missing: the families open, else out of
        // the way.
        const bool wantExpanded = refusal.text == discovery::search_refusal::kNoFamily;
        if (listExpanded_ != wantExpanded) ToggleFamilyList();
        Refuse(refusal.text, refusal.caption, refusal.warning, kOk);
        return;
    }
    if (ExchangeOnOk()) EndDialog(platform::kIdOk);
}

// Copies the controls into settings_ before the ranges are checked. After a refusal the rejected
// values stay there, but the dialog remains open and the next attempt reads all of them again.
bool DiscoverySettingsDialog::ExchangeOnOk() {
    settings_.m_bDoIpDiscovery = IsChecked(kTcpIpSearch);
    settings_.m_bDoIpxDiscovery = IsChecked(kIpxSearch);
    settings_.m_bIPv4 = IsChecked(kIpv4);
    settings_.m_bIPv6 = IsChecked(kIpv6);
    rangeChoice_ = IsChecked(kRange) ? 1 : 0;

    discovery::SearchRanges ranges;
    ranges.ipv4Usable = Ipv4Usable();
    ranges.tcpIpInstalled = settings_.m_bTcpIpInstalled;
    ranges.ipv6Installed = settings_.m_bIPv6Installed;
    ranges.ipSearch = settings_.m_bDoIpDiscovery;
    ranges.ipv4 = settings_.m_bIPv4;
    ranges.ipv6 = settings_.m_bIPv6;
    ranges.rangeSelected = rangeSelected_;
    ranges.ipv4From = ControlText(kIpv4From).toStdString();
    ranges.ipv4To = ControlText(kIpv4To).toStdString();
    ranges.ipv6From = ControlText(kIpv6From).toStdString();
    ranges.ipv6To = ControlText(kIpv6To).toStdString();
    settings_.m_ipv4RangeFrom = ranges.ipv4From.empty() ? "0.0.0.0" : ranges.ipv4From.c_str();
    settings_.m_ipv4RangeTo = ranges.ipv4To.empty() ? "0.0.0.0" : ranges.ipv4To.c_str();
    settings_.m_strIPv6RangeFrom = ranges.ipv6From;
    settings_.m_strIPv6RangeTo = ranges.ipv6To;
    settings_.m_bUseSubnet = rangeChoice_ == 0 ? 1 : 0;

    const discovery::SearchRefusal refusal = discovery::CheckSearchRanges(ranges);
    if (refusal.passed()) return true;
    // The open list covers controls below it, so it is closed before the focus moves to a bound.
    if (listExpanded_) ToggleFamilyList();
    // A refusal that names neither IPv6 field puts the focus on the lower IPv4 bound.
    int focus = kIpv4From;
    if (refusal.field == discovery::SearchField::Ipv6From) focus = kIpv6From;
    if (refusal.field == discovery::SearchField::Ipv6To) focus = kIpv6To;
    Refuse(refusal.text, refusal.caption, refusal.warning, focus);
    return false;
}

void DiscoverySettingsDialog::OnCancel() {
    // Undo what "SNMP Settings" changed here.
    store::SyncLastSelectedIDFile(caller_, store::kSyncRestoreApplicationFile);
    if (HelpWindowIsLive(helpWindow_)) CloseHelp(helpWindow_);
    store::WriteBackOwnCommunity(communityAtStart_, caller_, language_);
    EndDialog(platform::kIdCancel);
}

}  // namespace ui
