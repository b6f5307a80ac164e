// The discovery dialog's device checks (the selected row's sysObjectID, the
// re-verification of the SNMPv3 rows after the settings changed, a device
// entered by hand) each wait up to a request's time-out for a device, so
// they run here, on a thread of their own, one at a time in the order they
// were given: their results come back in that order. A job hands its result
// to its window itself (a dialog posts it to its own thread), also when it
// fails.
//
// A newer selection check replaces one that has not started yet: only the
// last selected row's answer matters.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace discovery {

class CheckJobs {
public:
    enum class Kind {
        Selection,  // superseded by the next selection check while it waits
        Other,
    };

    // `pump` is called about every 10 ms while a thread waits for a job
    // (Drain, the destructor), so that a dialog's thread keeps its events
    // flowing.
    explicit CheckJobs(std::function<void()> pump = {});
    // Drops the jobs that have not started and waits for the running one.
    ~CheckJobs();
    CheckJobs(const CheckJobs&) = delete;
    CheckJobs& operator=(const CheckJobs&) = delete;

    void Submit(Kind kind, std::function<void()> job);
    // Drops the jobs that have not started and waits (pumping) until the
    // running one has returned.
    void Drain();
    // No job waits or runs.
    bool Idle() const;

private:
    struct Job {
        Kind kind;
        std::function<void()> run;
    };
    void Serve();
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock);

    std::function<void()> pump_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> pending_;
    bool running_ = false;
    bool stopping_ = false;
    // Started with the first job: a dialog whose rows nobody selects needs
    // no thread.
    std::thread thread_;
};

}  // namespace discovery
