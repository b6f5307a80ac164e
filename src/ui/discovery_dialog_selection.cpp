// The discovery dialog's rows: the device information line of a selected
// row, the record of the list and the choice at OK, the list operations that
// the other dialogs use, and the way the device checks' results come back.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <algorithm>

#include "config/discovery_module.h"
#include "discovery/device_selection.h"
#include "discovery/discovery_settings.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "ui/device_list_model.h"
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
}  // namespace

// The link is hidden by a width of zero, while its height and its old text stay. ShowLink must
// therefore set both a width and a text.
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

// The link and OK wait for the device's answer, which the check jobs ask
// for off this thread: a newer selection replaces a check that has not
// started, and an answer for a row that is no longer the selected one is
// dropped.
void DiscoveryDialog::ShowDeviceInformation(int row) {
    selection_ = {};
    EnableControl(kOk, false);
    EnableControl(kLink, row >= 0);
    HideLink();
    const discovery::ListedDevice* listed = model_->RowAt(row);
    if (listed == nullptr) return;
    selection_ = {listed->id, SelectionCheck::Pending};
    engine_->checks().Submit(discovery::CheckJobs::Kind::Selection,
                             [this, id = listed->id, device = listed->device, caller = session_.caller] {
                                 discovery::SelectedDeviceReply reply;
                                 try {
                                     reply = discovery::AskSelectedDevice(device.address,
                                                                          device.answeredVersion, caller);
                                 } catch (...) {
                                     // No answer: the link shows all the same.
                                 }
                                 PostToDialog([this, id, reply] { OnSelectionChecked(id, reply); });
                             });
}

void DiscoveryDialog::OnSelectionChecked(discovery::RowId id, const discovery::SelectedDeviceReply& reply) {
    if (selection_.id != id || selection_.check != SelectionCheck::Pending) return;
    const int row = model_->RowOf(id);
    const QItemSelectionModel* selected = List(kDeviceList)->selectionModel();
    if (row < 0 || selected == nullptr || !selected->isRowSelected(row)) return;
    if (reply.idFileFailed) {
        selection_.check = SelectionCheck::IdFileFailed;
        platform::ShowMessageBox(NativeHandle(this), language_.String(kIdFileUnreadable), "",
                                 platform::kMbOk | platform::kMbIconError);
        return;
    }
    const std::string& address = model_->RowAt(row)->device.address;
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
    selection_.check = SelectionCheck::Answered;
    EnableControl(kOk, OkAllowed());
}

bool DiscoveryDialog::OkAllowed() const {
    return heldButtons_.empty() && selection_.check == SelectionCheck::Answered &&
           List(kDeviceList)->SelectedCount() != 0;
}

// The results wait in a queue of the dialog's own, under its lock, so that
// whatever a result holds passes from the check's thread to this one in a
// way that every tool can follow; the posted call only says that there is
// one.
void DiscoveryDialog::PostToDialog(std::function<void()> handler) {
    {
        std::lock_guard guard(results_.lock);
        results_.handlers.push_back(std::move(handler));
    }
    QMetaObject::invokeMethod(
        this, [this] { RunCheckResults(); }, Qt::QueuedConnection);
}

void DiscoveryDialog::RunCheckResults() {
    for (;;) {
        std::function<void()> handler;
        {
            std::lock_guard guard(results_.lock);
            if (results_.handlers.empty()) return;
            handler = std::move(results_.handlers.front());
            results_.handlers.pop_front();
        }
        if (checksAccepted_) handler();
    }
}

void DiscoveryDialog::HoldButtonsForCheck() {
    if (!heldButtons_.empty()) return;
    for (const int id : {kStartStop, kAdvanced, kManualSelection, kOk}) {
        heldButtons_.emplace_back(id, IsControlEnabled(id));
        EnableControl(id, false);
    }
}

void DiscoveryDialog::ReleaseButtonsAfterCheck() {
    const std::vector<std::pair<int, bool>> held = std::exchange(heldButtons_, {});
    for (const auto& [id, enabled] : held)
        if (id != kOk) EnableControl(id, enabled);
    EnableControl(kOk, OkAllowed());
}

void DiscoveryDialog::StopChecks() {
    checksAccepted_ = false;
    engine_->checks().Drain();
    if (waitCursorShown_) {
        QGuiApplication::restoreOverrideCursor();
        waitCursorShown_ = false;
    }
}

void DiscoveryDialog::OnOK() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    // A check that holds the buttons may still remove or add rows.
    if (!heldButtons_.empty()) return;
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
        discovery::StoreDeviceSelection(session_.devices.Devices(), selected, community, language_);
    // Without a user file, or when it could not be written, the dialog stays
    // open: the application must not read an older choice as this one.
    if (stored != discovery::SelectionStored::Stored) {
        ReportChoiceNotStored();
        return;
    }
    if (community) session_.caller = session_.caller.WithCallCommunity(*community);

    EndDiscoveryUi();
    checksAccepted_ = false;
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
    DeleteRowsOfKind(false);
}

void DiscoveryDialog::DeleteRowsOfKind(bool v3) {
    model_->RemoveIf(
        [v3](const discovery::ListedDevice& row) { return discovery::IsV3Row(row.device) == v3; });
}

bool DiscoveryDialog::HasUserCommunity() const {
    return discovery::HasUserCommunity(language_);
}

}  // namespace ui
