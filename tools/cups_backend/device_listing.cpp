#include "device_listing.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "device_line.h"
#include "device_rows.h"
#include "discovery/discovery_engine.h"
#include "discovery/discovery_session.h"
#include "headless_window.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"

namespace cups_backend {

namespace {

constexpr auto kTerminationPoll = std::chrono::milliseconds(50);

std::atomic<bool> terminated{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminate(int) {
    terminated.store(true);
}

// cupsd ends a backend it no longer waits for with SIGTERM; the run is
// stopped and the private folder removed rather than left behind.
void InstallTerminationHandler() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A reader that went away fails the write instead of ending the process.
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

// The workers inherit the mask of the thread that starts them: the signals
// are taken by the waiting main thread only.
void SetTerminationBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void Error(const std::string& text) {
    std::fprintf(stderr, "ERROR: ambrel: %s\n", tool::TerminalText(text).c_str());
}

// Writes each row as a device line, flushed at once so that cups-deviced
// has it while the run goes on.
class DeviceLineWindow final : public tool::HeadlessWindow {
public:
    size_t Rows() {
        std::lock_guard guard(lock());
        return rows_;
    }

private:
    bool WriteRow(const discovery::DiscoveredDevice& row) override {
        const std::string line = DeviceLine(row);
        if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return false;
        ++rows_;
        return true;
    }
    void ReportMissingLanguage() override { Error(caller::kLanguageLibraryMissingInDialog); }

    size_t rows_ = 0;
};

// The caller of the settings into `built`; an empty text on success.
std::string SetUpCaller(const BackendSettings& settings, caller::Caller& built) {
    if (settings.configPath.empty()) {
        built = caller::Caller::ForCall(settings.callerMode, true);
        return {};
    }
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    if (!model) return "out of memory";
    if (std::string why = tool::LoadConfiguration(*model, settings.configPath); !why.empty())
        return "cannot load the configuration '" + settings.configPath + "': " + why;
    built = caller::Caller::ForLoadedConfiguration();
    return {};
}

// A machine-wide store that is there but cannot be read would leave the run
// on defaults without a word.
std::optional<std::string> MachineStoreFault() {
    platform::ClearRegistryStoreFault();
    platform::RegistryKey root;
    const uint32_t rc = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, "",
                                                    platform::RegistryAccess::Read, root);
    std::optional<std::string> fault;
    if (rc != platform::win32::kErrorSuccess) {
        if (const auto recorded = platform::LastRegistryStoreFault())
            fault = platform::DescribeRegistryStoreFault(*recorded);
    }
    platform::ClearRegistryStoreFault();
    return fault;
}

}  // namespace

int ListDevices(const BackendSettings& settings) {
    InstallTerminationHandler();
    caller::Caller runCaller;
    if (const std::string why = SetUpCaller(settings, runCaller); !why.empty()) {
        Error(why);
        return kBackendFailed;
    }
    if (const std::optional<std::string> fault = MachineStoreFault()) {
        Error(*fault);
        return kBackendFailed;
    }
    const caller::LanguageLibrary language = runCaller.LoadLanguageLibrary();
    if (!language) {
        Error("the caller's language library could not be loaded");
        return kBackendFailed;
    }

    DeviceLineWindow window;
    discovery::DiscoveryEngine engine(window, language);
    discovery::DiscoverySession session;
    session.caller = runCaller;
    discovery::PrepareDiscovery(session);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    SetTerminationBlocked(true);
    const discovery::StartOutcome outcome = discovery::StartDiscovery(session, engine);
    SetTerminationBlocked(false);
    if (outcome == discovery::StartOutcome::NothingSelected) {
        Error("nothing is selected to search (no device family, or neither TCP/IP nor IPX search on)");
        return kBackendFailed;
    }
    while (!window.Ended() && !window.OutputFailed() && !terminated.load() &&
           std::chrono::steady_clock::now() < deadline)
        window.Wait(kTerminationPoll);
    const bool ended = window.Ended();
    if (!ended) engine.RequestStop();
    // The run's list is not recorded: the backend has no user whose last
    // discovered devices it would be.
    engine.WaitForWorkers();
    engine.ResetRunState();

    if (window.OutputFailed()) {
        Error("cannot write the device list");
        return kBackendFailed;
    }
    if (!ended) {
        const std::string why = terminated.load()
                                    ? "a termination signal"
                                    : "its time-out of " + std::to_string(settings.timeoutSeconds) + " s";
        std::fprintf(stderr, "INFO: ambrel: the run was stopped after %s; %zu devices listed\n", why.c_str(),
                     window.Rows());
        return terminated.load() ? kBackendFailed : kBackendOk;
    }
    if (engine.RunFailed()) {
        Error("the discovery run did not finish; the devices found so far are listed");
        return kBackendFailed;
    }
    return kBackendOk;
}

}  // namespace cups_backend
