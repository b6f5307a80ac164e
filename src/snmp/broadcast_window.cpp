#include "snmp/broadcast_window.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace snmp {

namespace {

using Clock = BroadcastClock;

// The stop flag is looked at no less often than this.
constexpr auto kStopPollInterval = std::chrono::milliseconds(100);

}  // namespace

void BroadcastWindow::add(Snmp& session, const GenAddress& target, snmp_version version,
                          const OctetStr* community, ResponderBatchSink sink, bool resend) {
    jobs_.push_back({&session, target, version, community, std::move(sink), resend});
}

void BroadcastWindow::run(int timeoutSeconds, const std::atomic<bool>* stop) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(timeoutSeconds, 0));
    std::vector<Snmp*> listening;
    std::vector<const Job*> listeningJobs;
    std::vector<pollfd> readable;
    for (Job& job : jobs_) {
        ResponderBatchSink sink = job.sink;
        if (sweep_) {
            // Answers of swept addresses leave the sweep's flight.
            sink = [this, inner = std::move(sink)](std::span<const GenAddress> responders) {
                sweep_->answered(responders);
                inner(responders);
            };
        }
        job.result = job.session->start_broadcast(sink, job.target, job.version, job.community, deadline);
        if (job.result != kSnmpSuccess) continue;
        listening.push_back(job.session);
        listeningJobs.push_back(&job);
        readable.push_back({job.session->descriptor(), POLLIN, 0});
    }
    if (listening.empty()) return;

    bool stopped = false;
    for (;;) {
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + kStopPollInterval;
        if (sweep_) wake = std::min(wake, sweep_->send_due(now, listening));
        const Clock::time_point end = sweep_ ? std::max(deadline, sweep_->done_at()) : deadline;
        if (now >= end) break;
        wake = std::min(wake, end);
        for (const Job* job : listeningJobs)
            wake = std::min(wake, job->session->send_due_resends(now, job->resend));
        const int waitMs = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration::zero()))
                .count());
        if (::poll(readable.data(), readable.size(), waitMs) <= 0) continue;
        for (size_t i = 0; i < readable.size(); ++i)
            if (readable[i].revents != 0) listening[i]->read_answers();
    }
    for (Snmp* session : listening) session->end_broadcast(stopped);
}

}  // namespace snmp
