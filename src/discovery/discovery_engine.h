// The discovery engine of one discovery dialog: the state a run reads (the
// search settings, the SNMP credentials, the caller mode), the run state
// shared with the two worker threads, and the operations that start, stop,
// join and record a run. The dialog and the headless discovery command each
// own one and give it their DiscoveryWindow.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "caller/language_library.h"
#include "discovery/discovery_settings.h"
#include "discovery/discovery_window.h"
#include "discovery/run_state.h"
#include "store/snmp_credentials.h"

namespace discovery {

class DiscoveryEngine {
public:
    // `window` and `language` (the dialog's language library, may be
    // unloaded) must outlive the engine.
    DiscoveryEngine(DiscoveryWindow& window, const caller::LanguageLibrary& language);
    // Joins the workers of a run still going (after requesting its stop).
    ~DiscoveryEngine();
    DiscoveryEngine(const DiscoveryEngine&) = delete;
    DiscoveryEngine& operator=(const DiscoveryEngine&) = delete;

    // What a run reads; set by the dialog before StartWorkers.
    DiscoverySettings m_settings;
    store::SnmpCredentials m_credentials;  // version 1, 3 or 13, the ID file's items
    uint8_t m_bIdFileDecrypted = 0;        // the v3-ready byte
    uint8_t m_bIPv6OsSupport = 0;
    int32_t m_nCallerMode = 0;

    // Waits for the workers of an earlier run, empties the run state and
    // clears the stop request, then starts the broadcast worker and the
    // identification worker. The identification worker calls
    // window.RunEnded() when it finishes without a stop request.
    void StartWorkers();
    // Asks both workers to return; they add no row afterwards. Returns at
    // once.
    void RequestStop();
    // True while a worker of the current run has not ended.
    bool WorkersRunning() const;
    // Waits until both workers have ended. `pump`, when given, is called
    // about every 10 ms meanwhile, so that a dialog keeps its messages
    // flowing (a worker may be waiting inside a window call).
    void JoinWorkers(const std::function<void()>& pump = {});
    // Empties the run state (the end of a run, EndDiscoveryUi). While a
    // stopped worker is still ending, the stop request stays set.
    void ResetRunState();
    // Writes the listed devices' addresses as the last-discovered list of the
    // caller and empties them.
    void SaveLastDiscovered();

    RunState& run() { return run_; }
    const RunState& run() const { return run_; }
    DiscoveryWindow& window() { return window_; }
    const caller::LanguageLibrary& language() const { return language_; }

private:
    DiscoveryWindow& window_;
    const caller::LanguageLibrary& language_;
    RunState run_;
    std::thread broadcastThread_;
    std::thread queryThread_;
    // Set by each worker as its body returns.
    std::atomic<bool> broadcastEnded_{true};
    std::atomic<bool> queryEnded_{true};
};

}  // namespace discovery
