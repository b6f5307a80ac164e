#include "ui/discovery_dialog.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <utility>

#include "config/discovery_module.h"
#include "discovery/device_selection.h"
#include "discovery/discovery_settings.h"
#include "discovery/family_choice.h"
#include "discovery/sweep_progress_text.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "store/community.h"
#include "store/id_file_sync.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"
#include "ui/bitmaps.h"
#include "ui/caller_help_file.h"
#include "ui/device_list_model.h"
#include "ui/discovery_dialog_resizing.h"
#include "ui/discovery_dialog_template.h"
#include "ui/help_viewer.h"
#include "ui/hyperlink.h"
#include "ui/list_view.h"
#include "ui/native_window.h"
#include "ui/run_on_dialog_thread.h"

namespace ui {

namespace {

using namespace discovery_ids;

// Language strings of the dialog.
enum : unsigned {
    kAdvancedText = 1,
    kHelpText = 2,
    kCancelText = 3,
    kOkText = 4,
    kNameHeading = 14,
    kAddressHeading = 15,
    kStopText = 16,
    kStartText = 17,
    kLocationHeading = 18,
    kRunningStatus = 20,
    kEndedStatus = 21,
    kDisabledStatus = 22,
    kInitialStatus = 40,
    kManualSelectionText = 41,
    kCaption = 50,
    kModelHeading = 59,
    kInformationText = 71,
    kVersionHeading = 205,
    kIdFileUnreadable = 206,
};

constexpr int kAnimationTimer = 1;
constexpr int kAnimationIntervalMs = 250;
// Frames 2 to 6 turn while a run goes; frame 1 is the resting picture.
constexpr int kFirstRunningFrame = 2;
constexpr int kFrameAfterLast = 7;
constexpr int kAnimationFrameSize = 31;
constexpr int kRowIconSize = 16;
constexpr int kPrinterRowIcon = 2;
// The link line's height while it is hidden or shown, for base units 6 x 13.
constexpr int kLinkHeight = 24;
constexpr int kHelpContextDiscovery = 1002;
// Queued rows are listed this many at a time, for at most one slice of the
// event loop's time per turn: a burst of thousands never holds up its other
// events (the animation, the keyboard, painting) for long.
constexpr size_t kListingChunk = 64;
constexpr std::chrono::milliseconds kListingSlice{8};

struct Column {
    unsigned heading;
    int width;  // pixels, for base units 6 x 13
};
// The order is the one in which ListQueuedRows puts a row's texts together; the two must change
// together.
constexpr Column kColumns[] = {{kNameHeading, 158},
                               {kAddressHeading, 106},
                               {kVersionHeading, 105},
                               {kLocationHeading, 106},
                               {kModelHeading, 104}};

}  // namespace

DiscoveryDialog::DiscoveryDialog(const caller::Caller& caller, QWidget* parent)
    : Dialog(DiscoveryDialogTemplate(), parent), language_(caller.LoadLanguageLibrary()) {
    session_.caller = caller;
    discovery::EngineOptions options;
    options.pump = [] { PumpEvents(); };
    engine_ = std::make_unique<discovery::DiscoveryEngine>(static_cast<discovery::DiscoveryWindow&>(*this),
                                                           language_, std::move(options));
    MakeDiscoveryDialogResizable(*this);
}

DiscoveryDialog::~DiscoveryDialog() {
    // The workers and the checks call into this dialog: they end while it
    // is whole, and what they still hand over is dropped.
    checksAccepted_ = false;
    engine_.reset();
}

QString DiscoveryDialog::Text(unsigned id) const {
    return QString::fromStdString(language_.String(id));
}

bool DiscoveryDialog::OnInitDialog() {
    if (!language_) {
        ReportMissingLanguage();
        return false;
    }
    link_ = StaticLink::Subclass(qobject_cast<QLabel*>(Control(kLink)));
    ReplaceControl(kLink, link_);
    EnableControl(kLink, false);
    store::ResetSnmpSettingsWithoutV3Modules(session_.caller, language_);

    ListView* list = List(kDeviceList);
    model_ = new DeviceListModel(session_.devices, this);
    QStringList headings;
    for (const Column& column : kColumns) headings.append(Text(column.heading));
    model_->SetHeadings(headings);
    const QList<QPixmap> rowImages =
        SplitImageStrip(LoadBitmap(kDeviceIconsBitmap), kRowIconSize, QColor(0, 128, 128));
    if (kPrinterRowIcon < rowImages.size()) {
        model_->SetRowIcon(QIcon(rowImages[kPrinterRowIcon]));
        list->SetImageSize(rowImages[kPrinterRowIcon].size());
    }
    list->setModel(model_);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        list->setColumnWidth(i, ScaleReferencePixelsX(kColumns[i].width, base()));
    animationFrames_ =
        SplitImageStrip(LoadBitmap(kSearchAnimationBitmap), kAnimationFrameSize, QColor(255, 0, 255));
    SetControlText(kInformationCaption, Text(kInformationText));

    community_ = discovery::PrepareDiscovery(session_);
    setWindowTitle(Text(kCaption));
    SetControlText(kStatus, Text(kInitialStatus));
    SetControlText(kStartStop, Text(kStartText));
    SetControlText(kAdvanced, Text(kAdvancedText));
    SetControlText(kManualSelection, Text(kManualSelectionText));
    const discovery::DiscoverySettings& settings = session_.settings;
    if (!settings.m_bIPv4Installed && !settings.m_bIpxInstalled && !settings.m_bIPv6Installed)
        EnableControl(kManualSelection, false);
    SetControlText(kOk, Text(kOkText));
    SetControlText(kCancel, Text(kCancelText));
    SetControlText(kHelp, Text(kHelpText));

    userIdFile_ = store::LoadUserIdFile(session_.caller);
    return true;
}

void DiscoveryDialog::OnCommand(int id) {
    switch (id) {
        case kStartStop:
            OnStartDiscovery();
            return;
        case kAdvanced:
            OnAdvanced();
            return;
        case kManualSelection:
            OnManualSelection();
            return;
        default:
            Dialog::OnCommand(id);
    }
}

void DiscoveryDialog::OnStartDiscovery() {
    if (!discovery::SelectForStart(session_)) {
        model_->Clear();
        return;
    }
    if (ControlText(kStartStop) == Text(kStopText)) {
        engine_->RequestStop();
        EndDiscoveryUi();
        return;
    }
    bool animate = session_.searchKind != 0;
    for (const int32_t flag : session_.settings.m_familyFlags) animate = animate || flag != 0;
    discovery::StartSelectedRun(session_, *engine_, [this, animate] { return BeginRun(animate); });
}

bool DiscoveryDialog::BeginRun(bool animate) {
    BeginDiscoveryUi();
    model_->Clear();
    List(kDeviceList)->viewport()->update();
    if (animate) {
        if (!running_) return false;
        StartTimer(kAnimationTimer, kAnimationIntervalMs);
    }
    return running_;
}

void DiscoveryDialog::BeginDiscoveryUi() {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    SetCloseEnabled(false);
    for (const int id : {kAdvanced, kManualSelection, kOk, kCancel, kLink}) EnableControl(id, false);
    HideLink();
    SetControlText(kStartStop, Text(kStopText));
    SetControlText(kStatus, Text(kRunningStatus));
    sweepStatus_.clear();
    model_->Clear();
    AcceptRows(true);
    running_ = true;
}

void DiscoveryDialog::EnableDiscoveryButtons(bool on) {
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    for (const int id : {kStartStop, kOk, kCancel, kAdvanced, kManualSelection}) EnableControl(id, on);
    SetControlText(kStatus, Text(on ? kEndedStatus : kDisabledStatus));
    List(kDeviceList)->viewport()->update();
}

void DiscoveryDialog::EndDiscoveryUi() {
    StopTimer(kAnimationTimer);
    if (!language_) {
        ReportMissingLanguage();
        return;
    }
    // The rows handed over before the window goes idle are listed; later
    // ones are dropped.
    AcceptRows(false);
    ListQueuedRows(true);
    SetControlText(kStartStop, Text(kStartText));
    engine_->ResetRunState();
    EnableDiscoveryButtons(true);
    running_ = false;
    animationFrame_ = 1;
    update(AnimationRect());
    SetCloseEnabled(true);
    EnableControl(kOk, OkAllowed());
    engine_->SaveLastDiscovered(session_.caller);
    FocusControl(kStartStop);
}

void DiscoveryDialog::OnTimer(int id) {
    if (id != kAnimationTimer) return;
    if (++animationFrame_ == kFrameAfterLast) animationFrame_ = kFirstRunningFrame;
    update(AnimationRect());
    ShowSweepProgress();
}

// While a range behind a router is swept the status line counts the
// addresses asked, and says the usual text again once the sweep is over.
void DiscoveryDialog::ShowSweepProgress() {
    if (!running_ || !language_) return;
    const std::string text = discovery::SweepProgressText(language_, engine_->run().Sweep());
    if (text == sweepStatus_) return;
    sweepStatus_ = text;
    SetControlText(kStatus, text.empty() ? Text(kRunningStatus) : QString::fromStdString(text));
}

QRect DiscoveryDialog::AnimationRect() const {
    return ControlGeometry(kAnimationMark);
}

void DiscoveryDialog::OnPaintOver(QPainter& painter) {
    if (animationFrame_ >= 0 && animationFrame_ < animationFrames_.size())
        painter.drawPixmap(AnimationRect().topLeft(), animationFrames_[animationFrame_]);
}

void DiscoveryDialog::OnClose() {
    if (running_) return;
    Dialog::OnClose();
}

void DiscoveryDialog::OnCancel() {
    // The window keeps Cancel away while a run goes; should it come by other
    // means, the run stops before the dialog ends.
    if (engine_->WorkersRunning()) {
        engine_->RequestStop();
        engine_->WaitForWorkers();
    }
    // A check may be writing the ID file that the snapshot puts back.
    StopChecks();
    if (userIdFile_.loaded && userIdFile_.decrypted)
        store::RestoreIDFileSnapshot(session_.caller, userIdFile_.snapshot, true, NativeHandle(this));
    if (HelpWindowIsLive(helpWindow_)) CloseHelp(helpWindow_);
    store::WriteBackOwnCommunity(community_, session_.caller, language_);
    EndDialog(platform::kIdCancel);
}

void DiscoveryDialog::OnHelp() {
    if (const std::optional<QString> file = CallerHelpFile(session_.caller, language_))
        helpWindow_ = ShowHelp(this, *file, kHelpContextDiscovery);
}

// --- the workers' calls ------------------------------------------------------

void DiscoveryDialog::AddRow(const discovery::DiscoveredDevice& row) {
    {
        // Test and insertion share one lock, so no row can slip in after AcceptRows(false) has
        // returned. The lock is released before the listing, because ListQueuedRows and
        // PostListing take it themselves.
        std::lock_guard guard(queued_.lock);
        // A row that comes after the user stopped the run is dropped: the
        // window is idle again.
        if (!queued_.accepting) return;
        queued_.rows.push_back(row);
    }
    if (QThread::currentThread() == thread())
        ListQueuedRows(true);
    else
        PostListing();
}

void DiscoveryDialog::Repaint() {
    if (QThread::currentThread() == thread()) {
        List(kDeviceList)->viewport()->update();
        return;
    }
    {
        std::lock_guard guard(queued_.lock);
        if (!queued_.accepting) return;
        queued_.repaint = true;
    }
    PostListing();
}

// Keeps at most one listing waiting: a thousand rows added before the dialog's thread gets to it
// cost one event, not a thousand.
void DiscoveryDialog::PostListing() {
    {
        std::lock_guard guard(queued_.lock);
        if (queued_.listingPosted) return;
        queued_.listingPosted = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                // Rows queued from here on post a listing of their own.
                std::lock_guard guard(queued_.lock);
                // Clearing the flag after the listing would strand a row added between the last
                // look at the queue and the clearing.
                queued_.listingPosted = false;
            }
            ListQueuedRows(false);
        },
        Qt::QueuedConnection);
}

// Closing keeps the queued rows, for EndDiscoveryUi to list; opening discards them together with a
// pending repaint.
void DiscoveryDialog::AcceptRows(bool accept) {
    std::lock_guard guard(queued_.lock);
    queued_.accepting = accept;
    if (accept) {
        queued_.rows.clear();
        queued_.repaint = false;
    }
}

void DiscoveryDialog::ListQueuedRows(bool all) {
    const auto until = std::chrono::steady_clock::now() + kListingSlice;
    ListView* list = List(kDeviceList);
    bool repaint = false;
    for (;;) {
        std::vector<discovery::DiscoveredDevice> taken;
        bool more = false;
        {
            std::lock_guard guard(queued_.lock);
            const size_t count = std::min(queued_.rows.size(), kListingChunk);
            taken.assign(std::make_move_iterator(queued_.rows.begin()),
                         std::make_move_iterator(queued_.rows.begin() + static_cast<std::ptrdiff_t>(count)));
            queued_.rows.erase(queued_.rows.begin(),
                               queued_.rows.begin() + static_cast<std::ptrdiff_t>(count));
            more = !queued_.rows.empty();
            repaint = std::exchange(queued_.repaint, false) || repaint;
        }
        if (taken.empty()) break;
        if (running_) model_->Append(std::move(taken));
        if (!more) break;
        if (!all && std::chrono::steady_clock::now() >= until) {
            PostListing();
            break;
        }
    }
    if (repaint && running_) list->viewport()->update();
}

void DiscoveryDialog::RunEnded() {
    // Posted: the last worker must not wait for the dialog's thread, which
    // may be waiting for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // After a stop by the user the window is idle already; ending it twice would save and
            // move the focus again.
            if (running_) EndDiscoveryUi();
        },
        Qt::QueuedConnection);
}

// May be called by a worker; the message belongs on the thread that owns the dialog, as Qt widgets
// do.
void DiscoveryDialog::ReportLanguageLibraryMissing() {
    RunOnThreadOf(this, [this] { ReportMissingLanguage(); });
}

void DiscoveryDialog::FamilyDecided(const std::string& sysObjectId) {
    // The found marks are the configuration's, which only this thread
    // touches; posted in the order of the calls, they are replayed in it.
    QMetaObject::invokeMethod(
        this, [sysObjectId] { discovery::MarkFamilyFound(sysObjectId); }, Qt::QueuedConnection);
}

}  // namespace ui
