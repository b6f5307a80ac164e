// The discovery dialog's rows: the device information line of a selected
// row, the record of the list and the choice at OK, and the list operations
// that the other dialogs use.
#include <QApplication>
#include <QFontMetrics>

#include "config/discovery_module.h"
#include "discovery/device_selection.h"
#include "discovery/discovery_settings.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/help_viewer.h"
#include "ui/hyperlink.h"
#include "ui/list_view.h"
#include "ui/native_window.h"

namespace ui {

namespace {

using namespace discovery_ids;

constexpr unsigned kIdFileUnreadable = 206;
constexpr unsigned kErrorCaption = 46;
constexpr unsigned kChoiceNotWritten = 420;  // %1: the file
constexpr unsigned kNoUserFile = 421;
constexpr int kLinkHeight = 24;  // pixels, for base units 6 x 13
constexpr int kAddressColumn = 1;
constexpr int kVersionColumn = 2;

// The version the row's device answered its discovery in; SNMPv1 for a row
// that was not discovered (entered by hand).
snmp::SnmpVersion AnsweredVersion(const ListView& list, int row) {
    const QVariant data = list.RowData(row);
    if (data.isValid() && data.toInt() == static_cast<int>(snmp::SnmpVersion::V2c))
        return snmp::SnmpVersion::V2c;
    return snmp::SnmpVersion::V1;
}

}  // namespace

void DiscoveryDialog::HideLink() {
    SetControlSize(kLink, QSize(0, ScaleReferencePixelsY(kLinkHeight, base())));
}

void DiscoveryDialog::ShowLink(const QString& webPage) {
    const QFontMetrics metrics(Control(kLink)->font());
    SetControlSize(kLink,
                   QSize(metrics.horizontalAdvance(webPage) + 2, ScaleReferencePixelsY(kLinkHeight, base())));
    SetControlText(kLink, webPage);
}

void DiscoveryDialog::OnListItemChanged(int listId, int row, bool selected) {
    if (listId != kDeviceList) return;
    if (!selected) {
        EnableControl(kOk, false);
        return;
    }
    ShowDeviceInformation(row);
}

void DiscoveryDialog::ShowDeviceInformation(int row) {
    selectedRow_ = row;
    EnableControl(kOk, false);
    EnableControl(kLink, row >= 0);
    HideLink();
    if (row >= 0) {
        ListView* list = List(kDeviceList);
        const std::string address = list->ItemText(row, kAddressColumn).toStdString();
        const std::string version = list->ItemText(row, kVersionColumn).toStdString();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const discovery::SelectedDeviceReply reply =
            discovery::AskSelectedDevice(address, version, session_.caller, AnsweredVersion(*list, row));
        QApplication::restoreOverrideCursor();
        if (reply.idFileFailed) {
            platform::ShowMessageBox(NativeHandle(this), language_.String(kIdFileUnreadable), "",
                                     platform::kMbOk | platform::kMbIconError);
            return;
        }
        const QString webPage = QString::fromStdString(discovery::WebPageAddress(address));
        LDDM::CDiscoveryModule* configuration = session_.caller.configuration();
        LDDM::COID* product = nullptr;
        if (reply.sysObjectId && configuration)
            product = configuration->GetProducts()->FindInText(*reply.sysObjectId);
        if (product) {
            product->m_bFound = true;
            if (!discovery::LinkStaysForFoundProduct(address)) ShowLink(webPage);
        } else {
            ShowLink(webPage);
        }
    }
    EnableControl(kOk, true);
}

std::vector<discovery::DiscoveredDevice> DiscoveryDialog::ListedRows() const {
    const ListView* list = List(kDeviceList);
    std::vector<discovery::DiscoveredDevice> rows;
    for (int i = 0; i < list->RowCount(); ++i) {
        rows.push_back({list->ItemText(i, 0).toStdString(), list->ItemText(i, 1).toStdString(),
                        list->ItemText(i, 2).toStdString(), list->ItemText(i, 3).toStdString(),
                        list->ItemText(i, 4).toStdString()});
    }
    return rows;
}

void DiscoveryDialog::OnOK() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    if (engine_->WorkersRunning()) {
        engine_->RequestStop();
        engine_->WaitForWorkers();
    }
    // What the workers handed over is in the list before it is recorded.
    ListQueuedRows(true);
    std::optional<std::string> community;
    if (session_.caller.UsesCallCommunity())
        community = HasUserCommunity() ? store::ReadCommName() : std::string();

    const ListView* list = List(kDeviceList);
    std::optional<size_t> selected;
    if (list->SelectedCount() == 1) selected = static_cast<size_t>(list->SelectedRow());
    const discovery::SelectionStored stored =
        discovery::StoreDeviceSelection(ListedRows(), selected, community, language_);
    // Without a user file, or when it could not be written, the dialog stays
    // open: the application must not read an older choice as this one.
    if (stored != discovery::SelectionStored::Stored) {
        ReportChoiceNotStored();
        return;
    }
    if (community) session_.caller = session_.caller.WithCallCommunity(*community);

    EndDiscoveryUi();
    if (HelpWindowIsLive(helpWindow_)) CloseHelp(helpWindow_);
    discovery::SaveDiscoverySettings(session_.settings, session_.caller);
    EndDialog(platform::kIdOk);
}

void DiscoveryDialog::ReportChoiceNotStored() {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    const std::optional<std::string> user = store::ExpandedUserName();
    QString text;
    if (profile && user) {
        const std::string file = platform::FileSystemPath(store::DriverIniFile(language_, *profile));
        text = QString::fromStdString(language_.String(kChoiceNotWritten)).arg(QString::fromStdString(file));
    } else {
        text = QString::fromStdString(language_.String(kNoUserFile));
    }
    platform::ShowMessageBox(NativeHandle(this), text.toStdString(), language_.String(kErrorCaption),
                             platform::kMbOk | platform::kMbIconError);
}

void DiscoveryDialog::RemoveV1V2Devices(const std::string& oldCommunity, const std::string& newCommunity) {
    if (oldCommunity == newCommunity) return;
    DeleteRowsOfVersion(discovery::kV1V2VersionText);
}

void DiscoveryDialog::DeleteRowsOfVersion(const char* versionText) {
    ListView* list = List(kDeviceList);
    QList<int> found;
    for (int row = 0; row < list->RowCount(); ++row)
        if (list->ItemText(row, kVersionColumn) == QLatin1String(versionText)) found.append(row);
    list->DeleteRows(found);
}

bool DiscoveryDialog::HasUserCommunity() const {
    return discovery::HasUserCommunity(language_);
}

}  // namespace ui
