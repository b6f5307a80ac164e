// The backend's settings file: what each text gives, and the message of each
// fault.
#include "backend_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using cups_backend::BackendSettings;

// Each case fills one side only: settings with an empty error, or no settings with a message.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<BackendSettings> expected;  // nothing: a fault
    std::string error;                        // the fault's message
};

// Builds the expected settings in full, so a case must also state the values its text leaves out:
// 163 for the caller mode and 10 for the time-out.
BackendSettings With(std::string config, int32_t mode, int timeout) {
    return BackendSettings{std::move(config), mode, timeout};
}

TEST(BackendSettings, ParsesEachFormAndNamesEachFaultWithItsLine) {
    const ParseCase cases[] = {
        {"empty file: the defaults", "", BackendSettings{}, ""},
        {"comments and blank lines", "# a comment\n\n   # indented\n", BackendSettings{}, ""},
        {"legacy caller and time-out", "caller-mode = 141\ntimeout = 25\n", With("", 141, 25), ""},
        {"spaces, tabs and CRLF", "  caller-mode\t=\t163  \r\ntimeout=3\r\n", With("", 163, 3), ""},
        {"configuration", "config = /usr/share/doc/x/wia.bin\n", With("/usr/share/doc/x/wia.bin", 163, 10),
         ""},
        {"no final line break", "timeout = 3600", With("", 163, 3600), ""},
        {"unknown key", "timeout = 5\nmode = 141\n", std::nullopt,
         "f:2: unknown key 'mode' (known: config, caller-mode, timeout)"},
        {"no equals sign", "caller-mode 141\n", std::nullopt, "f:1: expected 'key = value'"},
        {"no value", "timeout =\n", std::nullopt, "f:1: 'timeout' has no value"},
        {"caller mode of no legacy caller", "caller-mode = 129\n", std::nullopt,
         "f:1: caller-mode must be 141 or 163"},
        {"caller mode with text after it", "caller-mode = 141x\n", std::nullopt,
         "f:1: caller-mode must be 141 or 163"},
        {"time-out zero", "timeout = 0\n", std::nullopt, "f:1: timeout must be 1 to 3600 seconds"},
        {"time-out too long", "timeout = 3601\n", std::nullopt, "f:1: timeout must be 1 to 3600 seconds"},
        {"time-out negative", "timeout = -5\n", std::nullopt, "f:1: timeout must be 1 to 3600 seconds"},
        {"time-out not a number", "timeout = ten\n", std::nullopt, "f:1: timeout must be 1 to 3600 seconds"},
        {"relative configuration", "config = wia.bin\n", std::nullopt,
         "f:1: config must be an absolute path"},
        {"key twice", "timeout = 5\ntimeout = 6\n", std::nullopt, "f:2: 'timeout' is set twice"},
        {"both callers", "config = /c.bin\n# x\ncaller-mode = 141\n", std::nullopt,
         "f:3: config and caller-mode exclude each other"},
        {"NUL byte", std::string("timeout = 5\0\n", 13), std::nullopt, "f:1: a NUL byte"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a message from an earlier fault cannot pass for this one's.
        std::string error;
        // The name "f" is used only as the prefix of messages, as in "f:2:"; the text is passed in
        // directly.
        const std::optional<BackendSettings> parsed = cups_backend::ParseBackendSettings(c.text, "f", error);
        EXPECT_EQ(parsed, c.expected);
        EXPECT_EQ(error, c.error);
    }
}

TEST(BackendSettings, AMissingDefaultFileGivesTheDefaultsButAMissingNamedFileIsAFault) {
    testing_support::TempDir dir;
    std::string error;
    // The true argument allows the file to be missing, which gives the defaults and no message.
    EXPECT_EQ(cups_backend::LoadBackendSettingsFile(dir.File("none.conf"), true, error), BackendSettings{});
    EXPECT_EQ(error, "");

    // Naming the same missing path in the variable turns it into a fault. Its message has no line
    // number, since no line was read.
    const testing_support::ScopedEnv named(cups_backend::kSettingsFileVariable, dir.File("none.conf"));
    EXPECT_EQ(cups_backend::LoadBackendSettings(error), std::nullopt);
    EXPECT_EQ(error,
              "cannot read the settings file '" + dir.File("none.conf") + "': No such file or directory");

    testing_support::WriteFile(dir.File("named.conf"), "caller-mode = 141\n");
    const testing_support::ScopedEnv present(cups_backend::kSettingsFileVariable, dir.File("named.conf"));
    // Only the mode is in the file, so the time-out stays at 10. The error text still holds the
    // previous message unless the call clears it, and is not compared.
    EXPECT_EQ(cups_backend::LoadBackendSettings(error), With("", 141, 10));
}

TEST(BackendSettings, AFolderOrAFifoIsNoSettingsFile) {
    testing_support::TempDir dir;
    // With no writer on the pipe, an ordinary blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), dir.File("fifo")}) {
        SCOPED_TRACE(path);
        std::string error;
        // The true argument excuses only a missing file; something that exists but is not a
        // regular file remains a fault.
        EXPECT_EQ(cups_backend::LoadBackendSettingsFile(path, true, error), std::nullopt);
        EXPECT_EQ(error, "cannot read the settings file '" + path + "': not a regular file");
    }
}

}  // namespace
