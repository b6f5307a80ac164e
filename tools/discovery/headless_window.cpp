#include "headless_window.h"

namespace tool {

void HeadlessWindow::AddRow(const discovery::DiscoveredDevice& row) {
    bool failed = false;
    {
        std::lock_guard guard(lock_);
        if (outputFailed_) return;
        failed = !WriteRow(row);
        outputFailed_ = failed;
    }
    if (failed) changed_.notify_all();
}

void HeadlessWindow::RunEnded() {
    {
        std::lock_guard guard(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

void HeadlessWindow::ReportLanguageLibraryMissing() {
    std::lock_guard guard(lock_);
    if (languageReported_) return;
    languageReported_ = true;
    ReportMissingLanguage();
}

void HeadlessWindow::Wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, limit, [this] { return ended_ || outputFailed_; });
}

bool HeadlessWindow::Ended() {
    std::lock_guard guard(lock_);
    return ended_;
}

bool HeadlessWindow::OutputFailed() {
    std::lock_guard guard(lock_);
    return outputFailed_;
}

}  // namespace tool
