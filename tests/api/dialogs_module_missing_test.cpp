// A library installed without its dialogs module, or with one that does not
// load: the dialog exports answer as they do without a display, and the
// reason goes once to standard error and to the trace. Each case loads its own
// copy of the built library from a folder of its own, so that the module
// search finds only what the case put there and the "once" is the copy's.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/discovery_module.h"
#include "sample_configuration.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Standard error into a file while in scope.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string& file) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStandardError() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

private:
    int saved_ = -1;
};

struct ModuleCase {
    const char* name;
    // Where the case puts a file of the module's name ("" for none), and
    // what the reason says.
    const char* brokenModuleAt;
    const char* reason;
};

TEST(DialogsModuleMissing, DialogExportsAnswerAsWithoutADisplayAndTellWhyOnce) {
    const ModuleCase cases[] = {
        {"no module", "", "is not installed"},
        {"a module that is no shared object", "discovery/DiscoveryDialogs.so", "file too short"},
    };
    for (const ModuleCase& test : cases) {
        SCOPED_TRACE(test.name);
        testing_support::TempDir dir;
        const fs::path bin = testing_support::BuildBinFolder();
        fs::copy_file(fs::canonical(bin / "libDiscovery.so.1"), dir.File("libDiscovery.so.1"));
        fs::copy_file(bin / "libDiscoverySpooler.so", dir.File("libDiscoverySpooler.so"));
        if (*test.brokenModuleAt) {
            fs::create_directories(fs::path(dir.File(test.brokenModuleAt)).parent_path());
            std::ofstream(dir.File(test.brokenModuleAt)).put('\0');
        }
        const std::string config = dir.File("caller.bin");
        LDDM::CDiscoveryModule sample;
        examples::BuildSampleConfiguration(sample);
        ASSERT_EQ(sample.SaveArchive(config.c_str()), 0);

        const std::string trace = dir.File("trace.log");
        const std::string errors = dir.File("stderr.txt");
        ScopedEnv traceTo("DISCOVERY_TRACE", trace);
        ScopedEnv noModulePath("DISCOVERY_LIBRARY_PATH", std::nullopt);
        ScopedEnv noDisplay("DISPLAY", std::nullopt);
        ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv noPlatform("QT_QPA_PLATFORM", std::nullopt);
        void* library = ::dlopen(dir.File("libDiscovery.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        const auto resolve = [library](const char* name) { return ::dlsym(library, name); };
        const auto discovery = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(resolve("DoNetworkDiscovery"));
        const auto discoveryEx = reinterpret_cast<int32_t (*)(const char*)>(resolve("DoNetworkDiscoveryEx"));
        const auto settings = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(resolve("CallSNMPSettingsDlg"));
        const auto settingsEx =
            reinterpret_cast<int32_t (*)(const char*, const char*)>(resolve("CallSNMPSettingsDlgEx"));
        {
            const CapturedStandardError captured(errors);
            EXPECT_EQ(discovery(141, 1), 1);
            EXPECT_EQ(discoveryEx(config.c_str()), 1);
            EXPECT_EQ(settings(141, 0), 0);
            EXPECT_EQ(settingsEx(config.c_str(), "/opt"), 0);
            // Refusals before any dialog stay what they are.
            EXPECT_EQ(discovery(130, 1), 0);
        }
        // The installed place, the private module folder, is the one named.
        const std::string expected = "the dialogs module " + dir.File("discovery/DiscoveryDialogs.so");
        const std::string told = ReadFile(errors);
        EXPECT_EQ(CountOf(told, expected), 1u) << told;
        EXPECT_EQ(CountOf(told, test.reason), 1u) << told;
        const std::string traced = ReadFile(trace);
        EXPECT_EQ(CountOf(traced, expected), 1u) << traced;
        EXPECT_EQ(CountOf(traced, test.reason), 1u) << traced;
    }
}

}  // namespace
