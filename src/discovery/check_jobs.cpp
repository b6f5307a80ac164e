#include "discovery/check_jobs.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace discovery {

namespace {

constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

CheckJobs::CheckJobs(std::function<void()> pump) : pump_(std::move(pump)) {}

CheckJobs::~CheckJobs() {
    {
        std::unique_lock lock(lock_);
        pending_.clear();
        stopping_ = true;
        wake_.notify_all();
        WaitUntilIdle(lock);
    }
    if (thread_.joinable()) thread_.join();
}

void CheckJobs::Submit(Kind kind, std::function<void()> job) {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    if (kind == Kind::Selection)
        std::erase_if(pending_, [](const Job& waiting) { return waiting.kind == Kind::Selection; });
    pending_.push_back({kind, std::move(job)});
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    wake_.notify_one();
}

void CheckJobs::Drain() {
    std::unique_lock lock(lock_);
    pending_.clear();
    WaitUntilIdle(lock);
}

bool CheckJobs::Idle() const {
    std::lock_guard guard(lock_);
    return pending_.empty() && !running_;
}

void CheckJobs::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
    while (running_ || !pending_.empty()) {
        if (!pump_) {
            idle_.wait(lock);
            continue;
        }
        idle_.wait_for(lock, kPumpInterval);
        // The pump may run a handler that submits or drains: not under the
        // lock.
        lock.unlock();
        pump_();
        lock.lock();
    }
}

void CheckJobs::Serve() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping
        Job job = std::move(pending_.front());
        pending_.pop_front();
        running_ = true;
        lock.unlock();
        try {
            job.run();
        } catch (...) {
            // A job hands over its own result; one that throws has none, and
            // the jobs after it still run.
        }
        job.run = nullptr;  // what it holds goes before the next job starts
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

}  // namespace discovery
