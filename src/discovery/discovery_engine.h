// The discovery engine of one discovery dialog: it owns a run's inputs, its
// plan and its run state, starts the two worker threads, stops them, tells
// the window when a run has ended and waits for the workers without ever
// blocking a thread that must keep its events flowing. The dialog and the
// headless discovery command each own one and give it their DiscoveryWindow.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "caller/language_library.h"
#include "discovery/check_jobs.h"
#include "discovery/device_identification.h"
#include "discovery/discovery_window.h"
#include "discovery/get_transport.h"
#include "discovery/run_inputs.h"
#include "discovery/run_observer.h"
#include "discovery/run_state.h"
#include "discovery/stage_plan.h"

namespace discovery {

struct EngineOptions {
    // Called about every 10 ms while a thread waits for the workers
    // (WaitForWorkers, and so the destructor), so that a dialog's thread
    // keeps its events flowing: a worker may be inside a window call that is
    // carried onto that thread. Must stay callable while the engine exists.
    std::function<void()> pump;
    // Told every broadcast, every responder's outcome and a worker's
    // failure, on the workers' threads. May be null; must outlive the
    // engine.
    RunObserver* observer = nullptr;
    // Makes the identification pass's GET transport; empty: the SNMP
    // layer's (MakeDefaultGetTransport).
    GetTransportFactory transport = {};
};

class DiscoveryEngine {
public:
    // `window` and `language` (the dialog's language library, may be
    // unloaded) must outlive the engine.
    DiscoveryEngine(DiscoveryWindow& window, const caller::LanguageLibrary& language,
                    EngineOptions options = {});
    // Requests a stop of a run still going and waits for its workers (with
    // the pump).
    ~DiscoveryEngine();
    DiscoveryEngine(const DiscoveryEngine&) = delete;
    DiscoveryEngine& operator=(const DiscoveryEngine&) = delete;

    // Starts a run on `inputs`: computes its plan, copies the configuration's
    // families when the inputs have none, empties the run state and starts
    // the broadcast worker and the identification worker. Refused
    // (false, nothing changes) while the workers of an earlier run are still
    // ending; the caller waits for them first (WaitForWorkers).
    bool Start(RunInputs inputs);
    // Asks both workers to return; they add no row afterwards and the window
    // is not told RunEnded. Returns at once.
    void RequestStop();
    // True from Start until the last worker of the run has ended.
    bool WorkersRunning() const;
    // Waits until both workers have ended, calling the pump meanwhile.
    void WaitForWorkers();
    // Empties the run state (the end of a run, EndDiscoveryUi). While a
    // stopped worker is still ending, the stop request stays set.
    void ResetRunState();
    // Writes the listed devices' addresses as the last-discovered list of the
    // caller and empties them: once per run. Later calls until the next run
    // (OK ends the window's run state again) leave the recorded list alone,
    // which an empty write would wipe.
    void SaveLastDiscovered(const caller::Caller& caller);

    // The inputs and plan of the current or last run. They do not change
    // while the run's workers run.
    const RunInputs& inputs() const { return inputs_; }
    const StagePlan& plan() const { return plan_; }
    // For progress displays and tests.
    const RunState& run() const { return run_; }
    // The last run ended because a worker's body threw.
    bool RunFailed() const { return failed_.load(std::memory_order_acquire); }
    // The window's device checks, on their own thread, whether or not a run
    // goes; they wait with the pump.
    CheckJobs& checks() { return checks_; }

private:
    // The identification's device sink: rows to the window and addresses to
    // the run state, neither after a stop request.
    class Devices final : public DeviceSink {
    public:
        Devices(DiscoveryWindow& window, RunState& run) : window_(window), run_(run) {}
        bool StopRequested() const override { return run_.StopRequested(); }
        bool AddDevice(const DiscoveredDevice& row, bool recordAddress) override;
        void Repaint() override { window_.Repaint(); }
        void ReportLanguageLibraryMissing() override { window_.ReportLanguageLibraryMissing(); }
        void FamilyDecided(const std::string& sysObjectId) override;

    private:
        DiscoveryWindow& window_;
        RunState& run_;
    };

    // Every event of a run goes to the trace log and then to the observer.
    class Events final : public RunObserver {
    public:
        explicit Events(RunObserver* observer) : observer_(observer) {}
        void BroadcastEnded(const OpenBroadcast& broadcast, const BroadcastTally& tally) override;
        void ResponderDone(const ResponderOutcome& outcome) override;
        void WorkerFailed(std::string_view worker, std::string_view what) override;

    private:
        RunObserver* observer_;
    };

    enum class Worker { Broadcast, Identification };
    void RunWorker(Worker worker);
    void Fail(std::string_view worker, std::string_view what);
    // The last worker to end tells the window and releases the waiters.
    void WorkerEnded();
    void JoinEndedThreads();

    DiscoveryWindow& window_;
    const caller::LanguageLibrary& language_;
    std::function<void()> pump_;
    GetTransportFactory transport_;
    Events events_;
    RunInputs inputs_;
    StagePlan plan_;
    RunState run_;
    Devices devices_{window_, run_};

    std::thread broadcastThread_;
    std::thread queryThread_;
    std::atomic<int> activeWorkers_{0};
    std::atomic<bool> failed_{false};
    // A run started whose last-discovered list is not written yet.
    std::atomic<bool> unrecorded_{false};
    mutable std::mutex endLock_;
    std::condition_variable ended_;
    bool running_ = false;  // guarded by endLock_
    CheckJobs checks_;
};

}  // namespace discovery
