// The device list of a run without a screen (the discovery command, the CUPS
// backend): each row written out as it is listed, in list order, and the end
// of the run, or an output that can no longer be written, told to the main
// thread that waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "discovery/discovery_window.h"

namespace tool {

class HeadlessWindow : public discovery::DiscoveryWindow {
public:
    void AddRow(const discovery::DiscoveredDevice& row) final;
    void Repaint() final {}
    // No family list is shown: no found marks are kept.
    void FamilyDecided(const std::string&) final {}
    void RunEnded() final;
    void ReportLanguageLibraryMissing() final;

    // Waits until the run ended, the output failed or `limit` passed.
    void Wait(std::chrono::milliseconds limit);
    bool Ended();
    bool OutputFailed();

protected:
    // Under lock(): writes one row; false when the output failed (no row is
    // written after that).
    virtual bool WriteRow(const discovery::DiscoveredDevice& row) = 0;
    // Once per run, under lock().
    virtual void ReportMissingLanguage() = 0;
    std::mutex& lock() { return lock_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool outputFailed_ = false;
    bool languageReported_ = false;
};

}  // namespace tool
