// The discovery dialog: the user starts a discovery run, watches the list
// fill while an animation turns, stops the run if wished, selects a device
// to see its web page link, and ends with OK, which records the list and the
// chosen device for the calling application, or Cancel.
//
// The run's workers reach the dialog only through the DiscoveryWindow calls.
// A row is queued and the worker goes on; the dialog's thread lists the rows
// queued meanwhile together, a slice at a time, so that a thousand rows a
// second neither hold up the worker nor the dialog's events. Every wait of
// that thread for the workers keeps its events flowing (the engine's pump).
#pragma once

#include <QList>
#include <QPixmap>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "discovery/device_list.h"
#include "discovery/device_selection.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "discovery/discovery_window.h"
#include "discovery/manual_entry.h"
#include "store/snmp_libraries.h"
#include "ui/dialog.h"

namespace ui {

class DeviceListModel;
class StaticLink;

class DiscoveryDialog : public Dialog, public discovery::DiscoveryWindow {
public:
    // `caller` as the exporting call built it; the language library is the
    // caller's.
    explicit DiscoveryDialog(const caller::Caller& caller, QWidget* parent = nullptr);
    ~DiscoveryDialog() override;

    // Set by the exporting call before the dialog runs; only zero versus
    // non-zero matters.
    void SetSearchKind(int32_t searchKind) { session_.searchKind = searchKind; }

    // The window states, also used by the run's end and by OK.
    void BeginDiscoveryUi();
    void EndDiscoveryUi();
    void EnableDiscoveryButtons(bool on);

    // Deletes every SNMPv1/v2c row when the community changed (exact
    // comparison): the rows were found with the old one.
    void RemoveV1V2Devices(const std::string& oldCommunity, const std::string& newCommunity);
    bool HasUserCommunity() const;
    // The settings the next run starts from (the discovery settings dialog
    // changes them).
    const discovery::DiscoverySettings& settings() const { return session_.settings; }
    int32_t searchKind() const { return session_.searchKind; }
    // The caller as the dialog has it now: with the read community its last
    // run or its OK read.
    const caller::Caller& caller() const { return session_.caller; }

    // The rows as listed (the session's), and the model the list shows.
    const discovery::DeviceList& devices() const { return session_.devices; }
    DeviceListModel& model() const { return *model_; }

    // For tests and the screenshots.
    bool running() const { return running_; }
    int animationFrame() const { return animationFrame_; }
    discovery::DiscoveryEngine& engine() { return *engine_; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnHelp() override;
    void OnTimer(int id) override;
    void ShowSweepProgress();
    void OnPaintOver(QPainter& painter) override;
    void OnListItemChanged(int listId, int row, bool selected) override;

private:
    // discovery::DiscoveryWindow, on the workers' threads.
    void AddRow(const discovery::DiscoveredDevice& row) override;
    void Repaint() override;
    void RunEnded() override;
    void ReportLanguageLibraryMissing() override;
    void FamilyDecided(const std::string& sysObjectId) override;

    void OnStartDiscovery();
    void OnManualSelection();
    void OnAdvanced();
    void AddManualRow(const std::string& name, const std::string& address, int32_t versionCode,
                      const std::string& location);
    bool BeginRun(bool animate);
    void ShowDeviceInformation(int row);
    void ShowLink(const QString& webPage);
    void HideLink();
    QString Text(unsigned id) const;
    QRect AnimationRect() const;
    // Tells the user that OK could not store the choice, naming the file.
    void ReportChoiceNotStored();
    // Deletes the SNMPv3 rows, or the SNMPv1/v2c ones.
    void DeleteRowsOfKind(bool v3);

    // The device checks run as the engine's check jobs; their results come
    // back here, on the dialog's thread, in the order the checks were given.
    // A result that comes after the dialog stopped taking them is dropped.
    void PostToDialog(std::function<void()> handler);
    // On the dialog's thread: runs the results handed over so far, in order.
    void RunCheckResults();
    void OnSelectionChecked(discovery::RowId id, const discovery::SelectedDeviceReply& reply);
    // Asks the SNMPv3 rows' devices with the application ID file; those that
    // do not answer go when the last has been asked.
    void VerifyV3Rows();
    void OnV3RowsVerified(const std::vector<discovery::RowId>& unverified);
    struct ManualEntry {
        std::string name;
        std::string address;
        std::string location;
        std::string communityAtStart;
    };
    void OnManualEntryChecked(const ManualEntry& entry, const discovery::ManualEntryCheck& check);
    // While Advanced's verification or a manual entry's check runs, the
    // buttons that start a run, change the settings, add a row or end with
    // the list are held disabled; the end gives them back as they were.
    void HoldButtonsForCheck();
    void ReleaseButtonsAfterCheck();
    // No check result is taken from now on, and the running check has
    // returned (pumping): before the dialog ends.
    void StopChecks();
    // OK works once the selected row's check has answered and no check holds
    // the buttons.
    bool OkAllowed() const;
    // Lets rows in (a run goes) or drops them from now on.
    void AcceptRows(bool accept);
    // On the dialog's thread: lists the queued rows, all of them or as many
    // as one slice of the event loop's time allows (the rest follow in the
    // next turn).
    void ListQueuedRows(bool all);
    void PostListing();

    discovery::DiscoverySession session_;
    caller::LanguageLibrary language_;
    std::unique_ptr<discovery::DiscoveryEngine> engine_;
    // The sweep's progress text the status line shows, empty when none.
    std::string sweepStatus_;
    std::string community_;
    store::UserIdFile userIdFile_;
    QList<QPixmap> animationFrames_;
    int animationFrame_ = 1;
    bool running_ = false;
    // The discovery settings dialog ended with OK once in this dialog: its
    // family defaults are not applied again.
    bool advancedApplied_ = false;
    DeviceListModel* model_ = nullptr;
    // The selected row and where its check is.
    enum class SelectionCheck { None, Pending, Answered, IdFileFailed };
    struct Selection {
        discovery::RowId id = 0;
        SelectionCheck check = SelectionCheck::None;
    };
    Selection selection_;
    bool checksAccepted_ = true;
    // The buttons HoldButtonsForCheck disabled, with their states before.
    std::vector<std::pair<int, bool>> heldButtons_;
    QString statusBeforeCheck_;
    // The user waits for a manual entry's check.
    bool waitCursorShown_ = false;
    StaticLink* link_ = nullptr;
    void* helpWindow_ = nullptr;

    // Rows handed over by the identification worker and not yet listed.
    struct QueuedRows {
        std::mutex lock;
        std::deque<discovery::DiscoveredDevice> rows;
        bool accepting = false;
        // A listing is posted to the dialog's thread and will see every row
        // queued until it runs.
        bool listingPosted = false;
        bool repaint = false;
    };
    QueuedRows queued_;

    // Device check results handed over by the check jobs and not yet run.
    struct CheckResults {
        std::mutex lock;
        std::deque<std::function<void()>> handlers;
    };
    CheckResults results_;
};

}  // namespace ui
