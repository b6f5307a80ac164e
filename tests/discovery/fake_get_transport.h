// A GetTransport for tests: agents that the test describes answer each GET
// after a delay of their own, or keep it until the test releases them, from
// Poll on the pass's thread, as the SNMP layer's loop would. It records what
// it was asked and can be told to throw.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery/get_transport.h"

namespace testing_support {

// What the fake agents are and what the transport saw; shared between the
// test's thread and the pass's, under its own lock.
class FakeAgents {
public:
    using Clock = std::chrono::steady_clock;
    // The answer of `address` to `oid`: a value, or an error.
    using Answer = std::function<snmp::GetResult(const std::string& address, const std::string& oid)>;

    explicit FakeAgents(Answer answer) : answer_(std::move(answer)) {}

    // Devices whose GETs wait until Release (or a cancel).
    void Hold(const std::string& address) {
        std::lock_guard guard(lock_);
        held_.insert(address);
    }
    void Release(const std::string& address) {
        {
            std::lock_guard guard(lock_);
            held_.erase(address);
        }
        changed_.notify_all();
    }
    // Answers of `address` come this long after their GET.
    void Delay(const std::string& address, std::chrono::milliseconds delay) {
        std::lock_guard guard(lock_);
        delays_[address] = delay;
    }
    // The `n`th Get (from 1) throws std::bad_alloc; 0: none does.
    void ThrowOnGet(size_t n) {
        std::lock_guard guard(lock_);
        throwOnGet_ = n;
    }
    // Poll throws std::bad_alloc once any answer is due.
    void ThrowOnPoll() {
        std::lock_guard guard(lock_);
        throwOnPoll_ = true;
    }
    // No answer is given while `ready` (asked under the lock) is false.
    void AnswerWhen(std::function<bool()> ready) {
        std::lock_guard guard(lock_);
        ready_ = std::move(ready);
    }

    // --- what the transport saw ---
    template <typename Reader>
    auto Read(Reader read) {
        std::lock_guard guard(lock_);
        return read();
    }
    // Waits (at most `limit`) until `holds` is true under the lock.
    bool WaitUntil(const std::function<bool()>& holds, std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, holds);
    }

    // Guarded by the lock (read them through Read or WaitUntil).
    std::map<std::string, std::vector<std::string>> asked;  // address: OIDs in the order asked
    std::map<std::string, size_t> outstanding;              // address: GETs in flight
    size_t devicesInFlight = 0;
    size_t mostDevicesInFlight = 0;
    size_t answered = 0;
    size_t cancelled = 0;
    size_t gets = 0;

private:
    friend class FakeGetTransport;
    void Ended(const std::string& address) {
        if (--outstanding[address] == 0) --devicesInFlight;
    }
    Answer answer_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::function<bool()> ready_;
    size_t throwOnGet_ = 0;
    bool throwOnPoll_ = false;
};

class FakeGetTransport final : public discovery::GetTransport {
public:
    explicit FakeGetTransport(FakeAgents& agents) : agents_(agents) {}

    // The factory the pass and the engine take.
    static discovery::GetTransportFactory Factory(FakeAgents& agents) {
        return [&agents](const snmp::GetLoopOptions&) {
            return std::unique_ptr<discovery::GetTransport>(std::make_unique<FakeGetTransport>(agents));
        };
    }

    void Get(const std::string& address, snmp::SnmpVersion, const std::string& oid,
             snmp::GetCallback done) override {
        {
            std::lock_guard guard(agents_.lock_);
            if (++agents_.gets == agents_.throwOnGet_) throw std::bad_alloc();
            agents_.asked[address].push_back(oid);
            if (agents_.outstanding[address]++ == 0) ++agents_.devicesInFlight;
            agents_.mostDevicesInFlight = std::max(agents_.mostDevicesInFlight, agents_.devicesInFlight);
            const auto delay =
                agents_.delays_.count(address) ? agents_.delays_[address] : std::chrono::milliseconds(0);
            pending_.push_back({address, oid, FakeAgents::Clock::now() + delay, std::move(done)});
        }
        agents_.changed_.notify_all();
    }

    void Poll(std::chrono::milliseconds maxWait) override {
        const auto until = FakeAgents::Clock::now() + maxWait;
        std::vector<Pending> due;
        {
            std::unique_lock guard(agents_.lock_);
            for (;;) {
                const auto now = FakeAgents::Clock::now();
                if (!agents_.ready_ || agents_.ready_()) {
                    std::vector<Pending> waiting;
                    for (Pending& get : pending_)
                        (get.due <= now && !agents_.held_.count(get.address) ? due : waiting)
                            .push_back(std::move(get));
                    pending_.swap(waiting);
                }
                if (!due.empty() || now >= until) break;
                agents_.changed_.wait_until(guard, std::min(until, now + std::chrono::milliseconds(1)));
            }
            if (!due.empty() && agents_.throwOnPoll_) {
                // Nothing was answered: every GET stays for Cancel.
                for (Pending& get : due) pending_.push_back(std::move(get));
                throw std::bad_alloc();
            }
        }
        for (Pending& get : due) {
            snmp::GetResult result = agents_.answer_(get.address, get.oid);
            {
                std::lock_guard guard(agents_.lock_);
                agents_.Ended(get.address);
                ++agents_.answered;
            }
            agents_.changed_.notify_all();
            get.done(std::move(result));
        }
    }

    size_t Outstanding() const override { return pending_.size(); }

    void Cancel() override {
        std::vector<Pending> cancelled;
        cancelled.swap(pending_);
        {
            std::lock_guard guard(agents_.lock_);
            for (const Pending& get : cancelled) agents_.Ended(get.address);
            agents_.cancelled += cancelled.size();
        }
        agents_.changed_.notify_all();
        for (Pending& get : cancelled) get.done({snmp::GetError::Stopped, {}, "stopped"});
    }

private:
    struct Pending {
        std::string address;
        std::string oid;
        FakeAgents::Clock::time_point due;
        snmp::GetCallback done;
    };

    FakeAgents& agents_;
    std::vector<Pending> pending_;  // touched only by the pass's thread
};

}  // namespace testing_support
