// discovery discover (--config FILE | --caller-mode N) [--timeout S] [-4|-6]
// [--range FROM-TO|CIDR]... [--json | --json-lines] [--verbose]: one discovery run
// without a window. The command
// builds the state a discovery dialog builds when it opens and when the user starts a
// run, prints each device as it is listed (one line with the five columns separated by
// tabs: name, address, SNMP version, location, model; or an element of a JSON array;
// or one JSON object a line), waits for the run's end and records the last-discovered
// list as the dialog's end of run does. A row goes out as soon as it is listed and is
// not kept for the output: the list of a large network is held once, by the run.
//
// On a terminal, progress goes to standard error about every 200 ms. With
// --verbose, standard error also gets a line naming the IPv4 local subnets at
// the start, one line per broadcast and one per responder saying whether it
// was listed and why not. Ctrl-C (SIGINT) stops
// the run: the workers are asked to stop and joined, the end of run is
// recorded, and the exit code is 130; the rows found so far have been printed, and a
// JSON array is left without its closing bracket. An output that cannot be written
// (a reader that went away) stops the run too.
// Exit codes: 0 done, 1 the caller could not be set up (configuration, language
// library, nothing selected to search, a --range this computer cannot search, a
// registry store that cannot be read),
// the run failed or the output could not be written, 2 usage, 130 interrupted.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "command.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "device_row_stream.h"
#include "device_rows.h"
#include "discover_options.h"
#include "discover_ranges.h"
#include "discovery/broadcast_pass.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "discovery/local_subnets.h"
#include "discovery/run_observer.h"
#include "discovery/sweep_progress_text.h"
#include "headless_window.h"
#include "language_check.h"
#include "options.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "store_check.h"

namespace tool {

namespace {

constexpr const char* kUsage =
    "usage: discovery discover (--config FILE | --caller-mode 141|163) [--timeout SECONDS] [-4 | -6]\n"
    "                          [--range FROM-TO|ADDRESS/PREFIX]... [--json | --json-lines] [--verbose]\n"
    "One discovery run as the caller's discovery dialog runs it; one line per listed device\n"
    "(name, address, SNMP version, location, model; tab-separated), printed as it is listed.\n"
    "  --config FILE         a configured caller's configuration (XML or archive)\n"
    "  --caller-mode 141|163 a legacy discovery caller\n"
    "  --timeout SECONDS     each broadcast's listening time for this run, 3 to 30\n"
    "                        (default: the time-out file, else 15)\n"
    "  --sweep-rate N        range addresses behind a router asked per second this run,\n"
    "                        1 to 1000000 (default: the stored DiscoverySweepRate, else 2000)\n"
    "  -4, --ipv4-only       no IPv6 search this run\n"
    "  -6, --ipv6-only       no IPv4 search this run\n"
    "  --range RANGE         search this range this run (FROM-TO or ADDRESS/PREFIX, at most\n"
    "                        65,536 addresses), once for IPv4 and once for IPv6; a family\n"
    "                        without a range is not searched. Nothing is stored\n"
    "  --json                the devices as a JSON array, closed when the run has ended\n"
    "  --json-lines          each device as a JSON object on a line of its own\n"
    "  --verbose             why each responder was or was not listed, on standard error\n"
    "Exit codes: 0 done, 1 caller not set up, a store unreadable, a --range family not usable here,\n"
    "the run failed or the output could not be written, 2 usage, 130 interrupted\n";
constexpr const char* kCommand = "discover";
constexpr long kMaxSweepRate = 1000000;
constexpr int kExitInterrupted = 130;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// How often the main thread looks for a Ctrl-C while it waits.
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

struct DiscoverOptions {
    std::string configPath;
    bool hasCallerMode = false;
    int32_t callerMode = 0;
    RowFormat format = RowFormat::Tsv;
    bool verbose = false;
    int timeoutSeconds = 0;  // 0: the time-out file decides
    int sweepRate = 0;       // 0: the stored setting decides
    AddressFamilies families = AddressFamilies::Both;
    RunRanges ranges;
};

// Fills `options`; on a usage error sets `error` to the reason.
bool ParseDiscoverArguments(const Arguments& args, DiscoverOptions& options, bool& help, std::string& error) {
    ParsedArguments parsed;
    if (!ParseArguments(args,
                        {{"config", 0, true},
                         {"caller-mode", 0, true},
                         {"timeout", 0, true},
                         {"sweep-rate", 0, true},
                         {"ipv4-only", '4', false},
                         {"ipv6-only", '6', false},
                         {"range", 0, true},
                         {"json", 0, false},
                         {"json-lines", 0, false},
                         {"verbose", 0, false}},
                        parsed, error))
        return false;
    help = parsed.help;
    if (help) return true;
    if (!parsed.positional.empty()) {
        error = "unexpected argument '" + parsed.positional.front() + "'";
        return false;
    }
    int sources = 0;
    for (const auto& [name, value] : parsed.options) {
        if (name == "config" || name == "caller-mode") ++sources;
        if (name == "config") {
            if (value.empty()) {
                error = "--config needs a file name";
                return false;
            }
            options.configPath = value;
        } else if (name == "caller-mode") {
            const std::optional<long> mode = ParseNumber(value, INT32_MIN, INT32_MAX);
            // The discovery dialog runs for the two legacy discovery callers
            // only; a configured caller names its configuration.
            if (mode && *mode == caller::kConfiguredCaller) {
                error = "caller mode -1 is a configured caller; use --config FILE";
                return false;
            }
            if (!mode ||
                (*mode != caller::kLegacyDiscoveryCaller141 && *mode != caller::kLegacyDiscoveryCaller163)) {
                error = "--caller-mode must be 141 or 163";
                return false;
            }
            options.callerMode = static_cast<int32_t>(*mode);
            options.hasCallerMode = true;
        } else if (name == "timeout") {
            const std::optional<long> seconds =
                ParseNumber(value, discovery::kMinBroadcastTimeout, discovery::kMaxBroadcastTimeout);
            if (!seconds) {
                error = "--timeout must be " + std::to_string(discovery::kMinBroadcastTimeout) + " to " +
                        std::to_string(discovery::kMaxBroadcastTimeout) + " seconds";
                return false;
            }
            options.timeoutSeconds = static_cast<int>(*seconds);
        } else if (name == "sweep-rate") {
            const std::optional<long> rate = ParseNumber(value, 1, kMaxSweepRate);
            if (!rate) {
                error = "--sweep-rate must be 1 to " + std::to_string(kMaxSweepRate) + " addresses a second";
                return false;
            }
            options.sweepRate = static_cast<int>(*rate);
        } else if (name == "ipv4-only" || name == "ipv6-only") {
            const AddressFamilies families =
                name == "ipv4-only" ? AddressFamilies::Ipv4Only : AddressFamilies::Ipv6Only;
            if (options.families != AddressFamilies::Both && options.families != families) {
                error = "-4 and -6 exclude each other";
                return false;
            }
            options.families = families;
        } else if (name == "json" || name == "json-lines") {
            const RowFormat format = name == "json" ? RowFormat::JsonArray : RowFormat::JsonLines;
            if (options.format != RowFormat::Tsv && options.format != format) {
                error = "--json and --json-lines exclude each other";
                return false;
            }
            options.format = format;
        } else if (name == "range") {
            if (!AddRunRange(value, options.ranges, error)) return false;
        } else if (name == "verbose") {
            options.verbose = true;
        }
    }
    // -4 or -6 would leave the run without the only range it was given.
    if (options.families == AddressFamilies::Ipv4Only && options.ranges.ipv6 && !options.ranges.ipv4) {
        error = "--range " + options.ranges.ipv6Text + " is IPv6, which -4 leaves out";
        return false;
    }
    if (options.families == AddressFamilies::Ipv6Only && options.ranges.ipv4 && !options.ranges.ipv6) {
        error = "--range " + options.ranges.ipv4Text + " is IPv4, which -6 leaves out";
        return false;
    }
    if (sources != 1) {
        error = sources ? "--config and --caller-mode exclude each other"
                        : "--config FILE or --caller-mode is needed";
        return false;
    }
    return true;
}

// What the workers tell about the run, kept as lines until the main thread
// prints them (so that they never cut into the progress line): with
// --verbose every broadcast and responder, and always a worker's failure.
class RunReport : public discovery::RunObserver {
public:
    explicit RunReport(bool verbose) : verbose_(verbose) {}

    void BroadcastEnded(const discovery::OpenBroadcast& broadcast,
                        const discovery::BroadcastTally& tally) override {
        if (verbose_) Add(discovery::DescribeBroadcast(broadcast, tally));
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

// A reader that goes away must not end the process by SIGPIPE: the write
// fails with EPIPE instead, and the run is stopped and recorded as for Ctrl-C.
void IgnoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

std::string BroadcastText(const discovery::OpenBroadcast& broadcast) {
    if (!broadcast.open) return "no broadcast open";
    return std::string(discovery::TransportText(broadcast.transport)) + " SNMPv" +
           snmp::VersionName(broadcast.version) + (broadcast.dummy ? " dummy" : "") + " broadcast (" +
           std::to_string(broadcast.timeoutSeconds) + " s)";
}

// The progress line on standard error. Rows may go to the same terminal from
// the identification worker, so the line is cleared before each of them.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    void Show(const std::string& text) {
        if (!enabled_) return;
        std::lock_guard guard(lock_);
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < kProgressInterval) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
    }
    void Clear() {
        std::lock_guard guard(lock_);
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    const bool enabled_;
    std::mutex lock_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The command's device list: each row printed as it is listed, the progress
// line cleared first where both share the terminal.
class CommandWindow final : public HeadlessWindow {
public:
    // Where the rows go; set before the run starts. `progress` is cleared
    // before each row when `out` is the terminal it is shown on.
    void WriteRowsTo(DeviceRowStream& out, ProgressLine& progress, bool sharesTerminal) {
        out_ = &out;
        progress_ = &progress;
        sharesTerminal_ = sharesTerminal;
    }
    size_t RowCount() {
        std::lock_guard guard(lock());
        return out_->rows();
    }

private:
    bool WriteRow(const discovery::DiscoveredDevice& row) override {
        if (sharesTerminal_) progress_->Clear();
        return out_->Write(row);
    }
    void ReportMissingLanguage() override {
        std::fprintf(stderr, "discovery discover: %s\n", caller::kLanguageLibraryMissingInDialog);
    }

    DeviceRowStream* out_ = nullptr;
    ProgressLine* progress_ = nullptr;
    bool sharesTerminal_ = false;
};

std::string ProgressText(discovery::DiscoveryEngine& engine, CommandWindow& window,
                         const caller::LanguageLibrary& language) {
    const discovery::RunState& run = engine.run();
    const uint64_t drops = run.KernelDrops();
    const std::string dropped =
        drops ? ", " + std::to_string(drops) + " datagrams dropped by the kernel" : std::string();
    // The window stays open while a range behind a router is swept.
    const std::string sweep = discovery::SweepProgressText(language, run.Sweep());
    return BroadcastText(run.CurrentBroadcast()) + (sweep.empty() ? "" : ", " + sweep) + ", " +
           std::to_string(run.ResponderCount()) + " responders, " + std::to_string(window.RowCount()) +
           " devices identified" + dropped;
}

// The workers' lines; the reasons of --verbose come from the network too.
void PrintReport(RunReport& report, ProgressLine& progress) {
    const std::deque<std::string> lines = report.TakeLines();
    if (lines.empty()) return;
    progress.Clear();
    for (const std::string& line : lines)
        std::fprintf(stderr, "discovery discover: %s\n", TerminalText(line).c_str());
}

// The run reads the time-out file itself and silently keeps 15 s for a value
// outside 3 to 30; the command reads it once more, as the run names it, to
// say so (also under --timeout, which leaves the file unused).
void WarnOfBadTimeoutFile(int32_t callerMode) {
    std::string fileName;
    {
        const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
        if (!language) return;
        fileName = language.String(discovery::kBroadcastTimeoutFileString, 260);
    }
    const std::optional<std::string> folder = platform::ExpandEnvironment("%ALLUSERSPROFILE%", 260);
    if (!folder) return;
    const std::string path = *folder + "\\" + fileName;
    char text[64] = {};
    platform::GetPrivateProfileString(discovery::kBroadcastTimeoutSection, discovery::kBroadcastTimeoutKey,
                                      "", text, sizeof text, path);
    if (!*text) return;
    const auto value = static_cast<int32_t>(
        platform::GetPrivateProfileInt(discovery::kBroadcastTimeoutSection, discovery::kBroadcastTimeoutKey,
                                       discovery::kDefaultBroadcastTimeout, path));
    if (value >= discovery::kMinBroadcastTimeout && value <= discovery::kMaxBroadcastTimeout) return;
    std::fprintf(stderr, "discovery discover: %s: [%s] %s=%s is not %d to %d seconds and is not used\n",
                 TerminalText(path).c_str(), discovery::kBroadcastTimeoutSection,
                 discovery::kBroadcastTimeoutKey, TerminalText(text).c_str(), discovery::kMinBroadcastTimeout,
                 discovery::kMaxBroadcastTimeout);
}

// --verbose: the IPv4 subnets in which a responder counts as local.
void SayLocalSubnets(const discovery::DiscoverySettings& settings) {
    if (!settings.m_bDoIpDiscovery || !settings.m_bIPv4) return;
    const std::string subnets = discovery::LocalSubnetsText(settings.m_localSubnets, false);
    std::fprintf(stderr, "discovery discover: local subnets: %s\n",
                 subnets.empty() ? "none" : TerminalText(subnets).c_str());
}

// Builds the caller as the exporting call does into `built`; an empty text
// on success, else why the caller cannot run a discovery.
std::string SetUpCaller(const DiscoverOptions& options, caller::Caller& built) {
    if (options.hasCallerMode) {
        built = caller::Caller::ForCall(options.callerMode, true);
        return {};
    }
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    if (!model) return "out of memory";
    if (std::string why = LoadConfiguration(*model, options.configPath); !why.empty())
        return "cannot load configuration '" + options.configPath + "': " + why;
    built = caller::Caller::ForLoadedConfiguration();
    return {};
}

}  // namespace

int RunDiscoverCommand(const Arguments& args) {
    DiscoverOptions options;
    bool help = false;
    std::string error;
    if (!ParseDiscoverArguments(args, options, help, error)) return UsageError(kCommand, error, kUsage);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    InstallInterruptHandler();
    caller::Caller runCaller;
    if (const std::string why = SetUpCaller(options, runCaller); !why.empty()) {
        std::fprintf(stderr, "discovery discover: %s\n", why.c_str());
        return 1;
    }
    // A run on defaults would search other ranges and families with other
    // credentials than the user's and still report success.
    if (!RegistryStoresReadable(kCommand)) return 1;

    // The dialog's language library, kept for the whole run.
    const caller::LanguageLibrary language = runCaller.LoadLanguageLibrary();
    if (!language) {
        // Looks once more, to name the library and where it was looked for.
        LanguageLibraryLoads(kCommand, runCaller);
        return 1;
    }
    CommandWindow window;
    RunReport report(options.verbose);
    discovery::EngineOptions engineOptions;
    engineOptions.observer = &report;
    discovery::DiscoveryEngine engine(window, language, engineOptions);
    discovery::DiscoverySession session;
    session.caller = runCaller;
    discovery::PrepareDiscovery(session);
    if (const std::string why = ApplyRunRanges(session.settings, options.ranges); !why.empty()) {
        std::fprintf(stderr, "discovery discover: %s\n", why.c_str());
        return 1;
    }
    LimitAddressFamilies(session.settings, options.families);
    session.broadcastTimeout = options.timeoutSeconds;
    session.sweepRate = options.sweepRate;
    WarnOfBadTimeoutFile(session.caller.mode());
    if (options.verbose) SayLocalSubnets(session.settings);
    IgnoreBrokenPipe();
    DeviceRowStream rows(stdout, options.format);
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    window.WriteRowsTo(rows, progress, ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1);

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

    while (!window.Ended() && !window.OutputFailed() && !interrupted.load()) {
        PrintReport(report, progress);
        if (progress.enabled()) progress.Show(ProgressText(engine, window, language));
        window.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kInterruptPoll));
    }
    const bool ended = window.Ended();
    if (!ended) engine.RequestStop();
    discovery::EndDiscovery(engine, session.caller);
    PrintReport(report, progress);
    progress.Clear();

    // Only a run that ended on its own gets a whole document.
    const bool written = ended && !engine.RunFailed() ? rows.Finish() : !rows.error();
    if (!written) {
        std::fprintf(stderr, "discovery discover: cannot write the device list: %s%s\n",
                     std::strerror(*rows.error()), ended ? "" : "; the run was stopped");
        return 1;
    }
    const char* const cut =
        options.format == RowFormat::JsonArray ? " (the JSON array is left unclosed)" : "";
    if (!ended) {
        std::fprintf(stderr, "discovery discover: interrupted; the devices found so far are listed%s\n", cut);
        return kExitInterrupted;
    }
    if (engine.RunFailed()) {
        std::fprintf(stderr,
                     "discovery discover: the run did not finish; the devices found so far are listed%s\n",
                     cut);
        return 1;
    }
    return 0;
}

}  // namespace tool
