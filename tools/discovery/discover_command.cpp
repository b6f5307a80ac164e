// discovery discover (--config FILE | --caller-mode N) [--json] [--verbose]:
// one discovery run without a window. The command builds the state a discovery dialog
// builds when it opens and when the user starts a run, waits for the run's
// end, records the last-discovered list as the dialog's end of run does, and
// prints the device list: one line per device with the five columns
// separated by tabs (name, address, SNMP version, location, model), or a JSON
// array of objects.
//
// On a terminal, progress goes to standard error about every 200 ms. With
// --verbose, standard error also gets one line per broadcast and one per
// responder saying whether it was listed and why not. Ctrl-C (SIGINT) stops
// the run: the workers are asked to stop and joined, the end of run is
// recorded, what was found so far is printed and the exit code is 130.
// Exit codes: 0 done, 1 the caller could not be set up (configuration, language
// library, nothing selected to search) or the run failed, 2 usage, 130
// interrupted.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "api/call_frame.h"
#include "caller/call_context.h"
#include "caller/language_library.h"
#include "command.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "device_rows.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "discovery/run_observer.h"

namespace tool {

namespace {

constexpr const char* kUsage =
    "usage: discovery discover (--config FILE | --caller-mode 141|163) [--json] [--verbose]\n";
constexpr int kExitInterrupted = 130;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// How often the main thread looks for a Ctrl-C while it waits.
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

struct DiscoverOptions {
    std::string configPath;
    bool hasCallerMode = false;
    int32_t callerMode = 0;
    bool json = false;
    bool verbose = false;
};

bool ParseCallerMode(const std::string& text, int32_t& mode) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    mode = static_cast<int32_t>(value);
    return true;
}

bool ParseDiscoverArguments(const Arguments& args, DiscoverOptions& options) {
    bool hasConfig = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--config" && i + 1 < args.size() && !hasConfig && !options.hasCallerMode) {
            options.configPath = args[++i];
            hasConfig = !options.configPath.empty();
            if (!hasConfig) return false;
        } else if (arg == "--caller-mode" && i + 1 < args.size() && !hasConfig && !options.hasCallerMode) {
            if (!ParseCallerMode(args[++i], options.callerMode)) return false;
            // The discovery dialog runs for the two legacy discovery callers
            // only; a configured caller names its configuration.
            if (options.callerMode == caller::kConfiguredCaller) {
                std::fputs("discovery discover: caller mode -1 is a configured caller; use --config FILE\n",
                           stderr);
                return false;
            }
            if (options.callerMode != caller::kLegacyDiscoveryCaller141 &&
                options.callerMode != caller::kLegacyDiscoveryCaller163) {
                std::fprintf(stderr, "discovery discover: caller mode %d runs no discovery (141 or 163)\n",
                             options.callerMode);
                return false;
            }
            options.hasCallerMode = true;
        } else {
            return false;
        }
    }
    return hasConfig || options.hasCallerMode;
}

// The device list of a headless run: rows kept in list order, and the end
// of the run told to the waiting main thread.
class HeadlessWindow : public discovery::DiscoveryWindow {
public:
    void AddRow(const discovery::DiscoveredDevice& row) override {
        std::lock_guard guard(lock_);
        rows_.push_back(row);
    }
    std::vector<discovery::DiscoveredDevice> Rows() {
        std::lock_guard guard(lock_);
        return rows_;
    }
    void Repaint() override {}
    void RunEnded() override {
        {
            std::lock_guard guard(lock_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    void ReportLanguageLibraryMissing() override {
        std::lock_guard guard(lock_);
        if (languageReported_) return;
        languageReported_ = true;
        std::fprintf(stderr, "discovery discover: %s\n", caller::kLanguageLibraryMissingInDialog);
    }

    // Waits until the run ended or `limit` passed; true when it ended.
    bool WaitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return ended_; });
    }
    size_t RowCount() {
        std::lock_guard guard(lock_);
        return rows_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<discovery::DiscoveredDevice> rows_;
    bool ended_ = false;
    bool languageReported_ = false;
};

// What the workers tell about the run, kept as lines until the main thread
// prints them (so that they never cut into the progress line): with
// --verbose every broadcast and responder, and always a worker's failure.
class RunReport : public discovery::RunObserver {
public:
    explicit RunReport(bool verbose) : verbose_(verbose) {}

    void BroadcastEnded(const discovery::OpenBroadcast& broadcast, size_t responders) override {
        if (!verbose_) return;
        Add(std::string(discovery::TransportText(broadcast.transport)) + " SNMPv" +
            std::to_string(snmp::VersionNumber(broadcast.version)) + (broadcast.dummy ? " dummy" : "") +
            " broadcast (" + std::to_string(broadcast.timeoutSeconds) + " s): " + std::to_string(responders) +
            (responders == 1 ? " responder" : " responders"));
    }
    void ResponderDone(const discovery::ResponderOutcome& outcome) override {
        if (verbose_) Add(discovery::DescribeOutcome(outcome));
    }
    void WorkerFailed(std::string_view worker, std::string_view what) override {
        std::lock_guard guard(lock_);
        failure_ = "the " + std::string(worker) + " worker failed: " + std::string(what);
        lines_.push_back(failure_);
    }

    std::deque<std::string> TakeLines() {
        std::lock_guard guard(lock_);
        std::deque<std::string> taken;
        taken.swap(lines_);
        return taken;
    }
    std::string Failure() {
        std::lock_guard guard(lock_);
        return failure_;
    }

private:
    void Add(std::string line) {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(line));
    }

    const bool verbose_;
    std::mutex lock_;
    std::deque<std::string> lines_;
    std::string failure_;
};

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

// The workers must not take the Ctrl-C: a signal inside a socket wait would
// only cut that wait short. They inherit the mask of the thread that starts
// them.
void SetInterruptBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

std::string BroadcastText(const discovery::OpenBroadcast& broadcast) {
    if (!broadcast.open) return "no broadcast open";
    return std::string(discovery::TransportText(broadcast.transport)) + " SNMPv" +
           std::to_string(snmp::VersionNumber(broadcast.version)) +
           (broadcast.dummy ? " dummy" : "") + " broadcast (" + std::to_string(broadcast.timeoutSeconds) +
           " s)";
}

class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    void Show(discovery::DiscoveryEngine& engine, HeadlessWindow& window) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < kProgressInterval) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[K%s, %zu responders, %zu devices identified",
                     BroadcastText(engine.run().CurrentBroadcast()).c_str(), engine.run().ResponderCount(),
                     window.RowCount());
        std::fflush(stderr);
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The workers' lines; the reasons of --verbose come from the network too.
void PrintReport(RunReport& report, ProgressLine& progress) {
    const std::deque<std::string> lines = report.TakeLines();
    if (lines.empty()) return;
    progress.Clear();
    for (const std::string& line : lines)
        std::fprintf(stderr, "discovery discover: %s\n", TerminalText(line).c_str());
}

void PrintRows(const std::vector<discovery::DiscoveredDevice>& rows, bool json) {
    const std::string text = json ? DeviceRowsJson(rows) : DeviceRowsTsv(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Sets up the call as the exporting call and its dialog do; an empty text on
// success, else why the caller cannot run a discovery.
std::string SetUpCaller(const DiscoverOptions& options) {
    caller::CallContext& context = caller::CallContext::Instance();
    if (options.hasCallerMode) {
        context.callerMode = options.callerMode;
        context.snmpV3Allowed = 1;
        return {};
    }
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    if (!model) return "out of memory";
    if (std::string why = LoadConfiguration(*model, options.configPath); !why.empty())
        return "cannot load configuration '" + options.configPath + "': " + why;
    context.callerMode = caller::kConfiguredCaller;
    context.snmpV3Allowed = api::SnmpV3PermissionFromConfiguration();
    return {};
}

}  // namespace

int RunDiscoverCommand(const Arguments& args) {
    DiscoverOptions options;
    if (!ParseDiscoverArguments(args, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    InstallInterruptHandler();
    if (const std::string why = SetUpCaller(options); !why.empty()) {
        std::fprintf(stderr, "discovery discover: %s\n", why.c_str());
        return 1;
    }

    // The dialog's language library, kept for the whole run.
    const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
    if (!language) {
        std::fprintf(stderr, "discovery discover: %s\n", caller::kLanguageLibraryMissingInDialog);
        return 1;
    }
    HeadlessWindow window;
    RunReport report(options.verbose);
    discovery::EngineOptions engineOptions;
    engineOptions.observer = &report;
    discovery::DiscoveryEngine engine(window, language, engineOptions);
    discovery::DiscoverySession session;
    session.callerMode = caller::CallContext::Instance().callerMode;
    discovery::PrepareDiscovery(session);

    SetInterruptBlocked(true);
    const discovery::StartOutcome outcome = discovery::StartDiscovery(session, engine);
    SetInterruptBlocked(false);
    if (outcome == discovery::StartOutcome::NothingSelected) {
        std::fputs(
            "discovery discover: nothing is selected to search (no device family, or neither TCP/IP nor "
            "IPX search on)\n",
            stderr);
        return 1;
    }

    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    bool ended = false;
    while (!ended && !interrupted.load()) {
        PrintReport(report, progress);
        progress.Show(engine, window);
        ended = window.WaitForEnd(std::chrono::duration_cast<std::chrono::milliseconds>(kInterruptPoll));
    }
    if (!ended) engine.RequestStop();
    discovery::EndDiscovery(engine, session.callerMode);
    PrintReport(report, progress);
    progress.Clear();

    PrintRows(window.Rows(), options.json);
    std::fflush(stdout);
    if (!ended) {
        std::fputs("discovery discover: interrupted; the devices found so far are listed\n", stderr);
        return kExitInterrupted;
    }
    if (engine.RunFailed()) {
        std::fputs("discovery discover: the run did not finish; the devices found so far are listed\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace tool
