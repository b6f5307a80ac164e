#include "discovery/discovery_engine.h"

#include <chrono>
#include <exception>
#include <string>

#include "discovery/broadcast_pass.h"
#include "discovery/family_choice.h"
#include "discovery/identification_pass.h"
#include "discovery/last_discovered.h"
#include "platform/trace_log.h"
#include "store/community.h"

namespace discovery {

namespace {

// The plan broadcasts over `transport`: only then is its range swept.
bool PlanIncludes(const StagePlan& plan, Transport transport) {
    for (const TransportPass& pass : plan.passes)
        if (pass.transport == transport && !pass.stages.empty()) return true;
    return false;
}

// Longest wait between two pump calls; the notification at the end of a run cuts it short.
constexpr std::chrono::milliseconds kPumpInterval{10};

const char* WorkerName(bool broadcast) {
    return broadcast ? "broadcast" : "identification";
}

}  // namespace

bool DiscoveryEngine::Devices::AddDevice(const DiscoveredDevice& row, bool recordAddress) {
    if (run_.StopRequested()) return false;
    window_.AddRow(row);
    // Recorded after the window call, so a window that throws leaves no address behind.
    if (recordAddress) run_.AppendDeviceAddress(row.address);
    return true;
}

void DiscoveryEngine::Devices::FamilyDecided(const std::string& sysObjectId) {
    if (!run_.StopRequested()) window_.FamilyDecided(sysObjectId);
}

void DiscoveryEngine::Events::BroadcastEnded(const OpenBroadcast& broadcast, const BroadcastTally& tally) {
    // The check comes first so that the description is not built when tracing is off.
    if (platform::TraceEnabled())
        platform::TraceLog(platform::kTraceTag, "%s (receive buffer %d bytes)",
                           DescribeBroadcast(broadcast, tally).c_str(), tally.receiveBufferBytes);
    if (observer_) observer_->BroadcastEnded(broadcast, tally);
}

void DiscoveryEngine::Events::ResponderDone(const ResponderOutcome& outcome) {
    if (platform::TraceEnabled())
        platform::TraceLog(platform::kTraceTag, "%s", DescribeOutcome(outcome).c_str());
    if (observer_) observer_->ResponderDone(outcome);
}

void DiscoveryEngine::Events::WorkerFailed(std::string_view worker, std::string_view what) {
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which printf formats expect as an int.
    platform::TraceLog(platform::kTraceTag, "the %.*s worker failed: %.*s", static_cast<int>(worker.size()),
                       worker.data(), static_cast<int>(what.size()), what.data());
    if (observer_) observer_->WorkerFailed(worker, what);
}

DiscoveryEngine::DiscoveryEngine(DiscoveryWindow& window, const caller::LanguageLibrary& language,
                                 EngineOptions options)
    : window_(window),
      language_(language),
      pump_(std::move(options.pump)),
      transport_(std::move(options.transport)),
      events_(options.observer),
      checks_(pump_) {}

// Without the stop request this would wait for the run's natural end. The wait also joins the
// threads, since destroying a joinable std::thread terminates the process.
DiscoveryEngine::~DiscoveryEngine() {
    RequestStop();
    WaitForWorkers();
}

bool DiscoveryEngine::Start(RunInputs inputs) {
    if (WorkersRunning()) return false;
    JoinEndedThreads();
    inputs_ = std::move(inputs);
    // Identification decides by this copy: the configuration itself belongs
    // to the starting thread.
    if (!inputs_.families) inputs_.families = SnapshotFamilies();
    plan_ = PlanStages(inputs_);
    run_.Reset();
    failed_.store(false, std::memory_order_release);
    unrecorded_.store(true, std::memory_order_release);
    {
        std::lock_guard guard(endLock_);
        running_ = true;
    }
    activeWorkers_.store(2, std::memory_order_release);
    try {
        broadcastThread_ = std::thread([this] { RunWorker(Worker::Broadcast); });
    } catch (const std::exception& e) {
        // Neither worker runs: the run ends as a failed one.
        activeWorkers_.store(1, std::memory_order_release);
        Fail(WorkerName(true), e.what());
        WorkerEnded();
        return true;
    }
    try {
        queryThread_ = std::thread([this] { RunWorker(Worker::Identification); });
    } catch (const std::exception& e) {
        // The broadcast worker sees the abort and ends the run.
        Fail(WorkerName(false), e.what());
        WorkerEnded();
    }
    return true;
}

void DiscoveryEngine::RequestStop() {
    run_.RequestStop();
}

bool DiscoveryEngine::WorkersRunning() const {
    std::lock_guard guard(endLock_);
    return running_;
}

void DiscoveryEngine::WaitForWorkers() {
    {
        std::unique_lock guard(endLock_);
        while (running_) {
            if (!pump_) {
                ended_.wait(guard, [this] { return !running_; });
                break;
            }
            // The lock is released because the pump may run code that asks WorkersRunning, and
            // because WorkerEnded needs it to clear running_.
            guard.unlock();
            pump_();
            guard.lock();
            ended_.wait_for(guard, kPumpInterval, [this] { return !running_; });
        }
    }
    JoinEndedThreads();
}

void DiscoveryEngine::JoinEndedThreads() {
    // Only called once both bodies have returned, so these joins wait for
    // nothing but the threads' exit.
    if (broadcastThread_.joinable()) broadcastThread_.join();
    // Not joinable before the first run, after an earlier join or when Start could not create the
    // thread; join would throw then.
    if (queryThread_.joinable()) queryThread_.join();
}

void DiscoveryEngine::RunWorker(Worker worker) {
    const bool broadcast = worker == Worker::Broadcast;
    // A worker's failure (out of memory, an observer or window that threw)
    // ends the run; it never reaches the thread's edge, where it would end
    // the host process.
    try {
        if (broadcast) {
            BroadcastContext context{run_, inputs_.caller,
                                     BroadcastCommunity(store::CallCommunityFor(inputs_.caller)), &events_,
                                     inputs_.broadcastTimeout};
            context.sweep = SweepTargetsFor(inputs_.settings, PlanIncludes(plan_, Transport::Ipv4),
                                            PlanIncludes(plan_, Transport::Ipv6));
            context.sweepRate = inputs_.sweepRate;
            context.sweepInFlightLimit = inputs_.sweepInFlightLimit;
            RunBroadcastPass(plan_, context);
        } else {
            IdentificationContext context{inputs_, run_, language_, devices_, &events_};
            IdentificationOptions options;
            options.transport = transport_;
            RunIdentificationPass(plan_, context, options);
        }
    } catch (const std::exception& e) {
        Fail(WorkerName(broadcast), e.what());
    } catch (...) {
        Fail(WorkerName(broadcast), "an exception that is no std::exception");
    }
    WorkerEnded();
}

void DiscoveryEngine::Fail(std::string_view worker, std::string_view what) {
    // Set before the worker counts itself out, so whoever waits for the run's end already sees
    // RunFailed.
    failed_.store(true, std::memory_order_release);
    run_.Abort();
    try {
        events_.WorkerFailed(worker, what);
    } catch (...) {
        // The observer's own failure changes nothing: the run is ending.
    }
}

void DiscoveryEngine::WorkerEnded() {
    // fetch_sub returns the old value: the first worker to end gets 2 and leaves, the last gets 1
    // and goes on.
    if (activeWorkers_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last worker: a run that ended on its own or failed returns the
    // window to idle; after the user's stop the window is idle already.
    if (!run_.StoppedByUser()) {
        try {
            // running_ is still true here, so a Start from inside RunEnded is refused and a
            // WaitForWorkers from inside it would never return.
            window_.RunEnded();
        } catch (const std::exception& e) {
            platform::TraceLog(platform::kTraceTag, "the window failed at the end of the run: %s", e.what());
        } catch (...) {
            platform::TraceLog(platform::kTraceTag, "the window failed at the end of the run");
        }
    }
    {
        std::lock_guard guard(endLock_);
        running_ = false;
    }
    ended_.notify_all();
}

void DiscoveryEngine::ResetRunState() {
    // Reset is kept for when no worker runs, because a stopped worker that is still ending must go
    // on seeing the stop request.
    if (WorkersRunning())
        run_.ClearLists();
    else
        run_.Reset();
}

void DiscoveryEngine::SaveLastDiscovered(const caller::Caller& caller) {
    if (!unrecorded_.exchange(false, std::memory_order_acq_rel)) return;
    WriteLastDiscovered(LastDiscoveredBase(caller, language_), run_.TakeDeviceAddresses());
}

}  // namespace discovery
