// The device checks' own thread: jobs run one at a time in the order given,
// a newer selection check replaces one that has not started, Drain and the
// end drop what has not started and wait for what runs, and a job that
// throws does not stop the others.
#include "discovery/check_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = discovery::CheckJobs::Kind;
using namespace std::chrono_literals;

// What the jobs did, in order, from any thread.
class Journal {
public:
    void Add(const std::string& entry) {
        std::lock_guard guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

// A job that runs until released, so that what is given meanwhile waits.
class Gate {
public:
    std::function<void()> Job(Journal& journal, std::string name) {
        return [this, &journal, name] {
            started_.set_value();
            release_.get_future().wait();
            journal.Add(name);
        };
    }
    void WaitUntilStarted() { started_.get_future().wait(); }
    void Release() {
        if (!released_.exchange(true)) release_.set_value();
    }

private:
    std::atomic<bool> released_{false};
    std::promise<void> started_;
    std::promise<void> release_;
};

void WaitUntilIdle(const discovery::CheckJobs& jobs) {
    while (!jobs.Idle()) std::this_thread::sleep_for(1ms);
}

TEST(CheckJobs, JobsRunOneAtATimeInTheOrderGiven) {
    Journal journal;
    discovery::CheckJobs jobs;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    for (int i = 0; i < 20; ++i) {
        jobs.Submit(Kind::Other, [&, i] {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            std::this_thread::sleep_for(100us);
            journal.Add(std::to_string(i));
            --running;
        });
    }
    WaitUntilIdle(jobs);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_EQ(mostAtOnce.load(), 1);
}

// Holding Down over silent rows gives a selection check per row: the one
// that runs goes on, the waiting ones give way to the newest, and the other
// checks keep their places.
TEST(CheckJobs, ANewerSelectionCheckReplacesOnlyTheOneThatHasNotStarted) {
    Journal journal;
    discovery::CheckJobs jobs;
    Gate gate;
    jobs.Submit(Kind::Selection, gate.Job(journal, "row 1"));
    gate.WaitUntilStarted();
    jobs.Submit(Kind::Selection, [&] { journal.Add("row 2"); });
    jobs.Submit(Kind::Other, [&] { journal.Add("advanced"); });
    jobs.Submit(Kind::Selection, [&] { journal.Add("row 3"); });
    jobs.Submit(Kind::Selection, [&] { journal.Add("row 4"); });
    gate.Release();
    WaitUntilIdle(jobs);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"row 1", "advanced", "row 4"}));
}

TEST(CheckJobs, DrainDropsWhatWaitsAndWaitsForWhatRunsWhilePumping) {
    Journal journal;
    std::atomic<int> pumped{0};
    Gate gate;
    discovery::CheckJobs jobs([&] {
        // The waiting thread's events flow; the running job ends meanwhile.
        if (++pumped == 3) gate.Release();
    });
    jobs.Submit(Kind::Other, gate.Job(journal, "running"));
    gate.WaitUntilStarted();
    jobs.Submit(Kind::Other, [&] { journal.Add("waiting"); });
    jobs.Drain();
    EXPECT_TRUE(jobs.Idle());
    EXPECT_GE(pumped.load(), 3);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"running"});

    // The thread goes on serving after a drain.
    jobs.Submit(Kind::Other, [&] { journal.Add("after"); });
    WaitUntilIdle(jobs);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"running", "after"}));
}

TEST(CheckJobs, TheEndWaitsForTheRunningJobAndDropsTheRest) {
    Journal journal;
    {
        Gate gate;
        discovery::CheckJobs jobs([&] { gate.Release(); });
        jobs.Submit(Kind::Other, gate.Job(journal, "running"));
        gate.WaitUntilStarted();
        jobs.Submit(Kind::Other, [&] { journal.Add("never"); });
    }
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"running"});
}

TEST(CheckJobs, AJobThatThrowsLeavesTheOthersRunning) {
    Journal journal;
    discovery::CheckJobs jobs;
    jobs.Submit(Kind::Other, [] { throw std::runtime_error("no memory for the answer"); });
    jobs.Submit(Kind::Other, [&] { journal.Add("next"); });
    WaitUntilIdle(jobs);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"next"});
}

}  // namespace
