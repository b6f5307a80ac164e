// A DiscoveryWindow for tests: keeps the rows it is given and tells when the
// run ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/discovery_window.h"

namespace testing_support {

class RecordingWindow : public discovery::DiscoveryWindow {
public:
    void AddRow(const discovery::DiscoveredDevice& row) override {
        std::lock_guard guard(lock_);
        rows_.push_back(row);
    }
    std::vector<discovery::DiscoveredDevice> Rows() {
        std::lock_guard guard(lock_);
        return rows_;
    }
    void Repaint() override {
        std::lock_guard guard(lock_);
        ++repaints_;
    }
    void RunEnded() override {
        std::lock_guard guard(lock_);
        ++runsEnded_;
        ended_.notify_all();
    }
    void ReportLanguageLibraryMissing() override {
        std::lock_guard guard(lock_);
        ++languageMissingReports_;
    }
    void FamilyDecided(const std::string& sysObjectId) override {
        std::lock_guard guard(lock_);
        familiesDecided_.push_back(sysObjectId);
    }

    // Waits up to `limit` for RunEnded; true when it came.
    bool WaitForRunEnded(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return ended_.wait_for(guard, limit, [this] { return runsEnded_ > 0; });
    }
    int runsEnded() {
        std::lock_guard guard(lock_);
        return runsEnded_;
    }
    int repaints() {
        std::lock_guard guard(lock_);
        return repaints_;
    }
    std::vector<std::string> FamiliesDecided() {
        std::lock_guard guard(lock_);
        return familiesDecided_;
    }
    int languageMissingReports() {
        std::lock_guard guard(lock_);
        return languageMissingReports_;
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    std::vector<discovery::DiscoveredDevice> rows_;
    std::vector<std::string> familiesDecided_;
    int repaints_ = 0;
    int runsEnded_ = 0;
    int languageMissingReports_ = 0;
};

}  // namespace testing_support
