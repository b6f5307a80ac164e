// Several broadcasts collected in one window on one thread: every session
// sends its request (in the order the jobs were added, each with its own
// resends), then all sessions' sockets are read in one poll loop until the
// window's time-out or the stop flag. Each session keeps its own responders,
// sink and BroadcastStats; the window adds no thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "snmp/address.h"
#include "snmp/snmp_session.h"
#include "snmp/snmp_version.h"
#include "snmp/unicast_sweep.h"

namespace snmp {

class BroadcastWindow {
public:
    // One broadcast of the window: `session` sends to `target` by `version`
    // (`community` for SNMPv1/v2c) and hands its new responders to `sink`.
    // The session and the community must outlive run(); a session takes part
    // in one job of a window at most. Without `resend` the request goes out
    // once, its resends pass unsent.
    void add(Snmp& session, const GenAddress& target, snmp_version version, const OctetStr* community,
             ResponderBatchSink sink, bool resend = true);

    // A unicast sweep that sends the jobs' requests to addresses of its own
    // while the window is open (null: none). It must outlive run().
    void add_sweep(UnicastSweep* sweep) { sweep_ = sweep; }

    // Sends every job's request, then collects until `timeoutSeconds` after
    // the window opened or until `*stop` becomes true (looked at at least
    // every 100 ms). With a sweep the window lasts, beyond that, until the
    // sweep has asked every target and its answer time after the last
    // request has passed. A job whose request could not go out takes no
    // part; when none could, run returns at once.
    void run(int timeoutSeconds, const std::atomic<bool>* stop = nullptr);

    size_t size() const { return jobs_.size(); }
    // The job's outcome, as broadcast_discovery returns it: kSnmpSuccess once
    // it has listened, or the error that kept its request from going out.
    int result(size_t job) const { return jobs_.at(job).result; }

private:
    struct Job {
        Snmp* session;
        GenAddress target;
        snmp_version version;
        const OctetStr* community;
        ResponderBatchSink sink;
        bool resend = true;
        int result = kSnmpErrorNotOpen;
    };
    std::vector<Job> jobs_;
    UnicastSweep* sweep_ = nullptr;
};

}  // namespace snmp
