// The backend program as cupsd runs it, for what it refuses before any run:
// job arguments, a wrong argument count and a settings file at fault. Nothing
// is sent in these cases, so they run outside the lab.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ScopedEnv;

// The program just built, not one installed on the system.
std::string Backend() {
    return testing_support::BuildBinFolder() + "/ambrel";
}

TEST(BackendProgram, JobArgumentsAreRefusedWithCupsBackendFailed) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("job.ps"), "%!PS\n");
    // Both forms of a print job: five arguments, where the data comes on standard input, and six,
    // where the last names a file.
    const std::vector<std::vector<std::string>> jobs = {
        {"17", "alice", "report", "1", ""}, {"17", "alice", "report", "1", "media=a4", dir.File("job.ps")}};
    for (const auto& args : jobs) {
        SCOPED_TRACE(args.size());
        // The input is supplied in both forms; neither may be printed or echoed, so standard
        // output stays empty.
        const ProcessResult run = testing_support::RunProgram(Backend(), args, "%!PS\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "ERROR: ambrel only lists devices and prints nothing; print through the socket backend "
                  "(device URI socket://ADDRESS:9100)\n");
    }
    // Two arguments are neither the empty list of a device listing nor a job's five or six, so the
    // usage line appears instead of the printing error.
    const ProcessResult wrong = testing_support::RunProgram(Backend(), {"17", "alice"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "Usage: ambrel job-id user title copies options [file]\n");
}

TEST(BackendProgram, ASettingsFileAtFaultEndsTheRunWithAnErrorLine) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("unknown.conf"), "timeout = 5\nbroadcast = yes\n");
    testing_support::WriteFile(dir.File("bad.conf"), "caller-mode = 99\n");
    // The file that does not exist is a fault here because the environment variable names it
    // explicitly.
    const struct {
        std::string file, error;
    } cases[] = {
        {dir.File("unknown.conf"), "ERROR: ambrel: " + dir.File("unknown.conf") +
                                       ":2: unknown key 'broadcast' (known: config, caller-mode, timeout)\n"},
        {dir.File("bad.conf"),
         "ERROR: ambrel: " + dir.File("bad.conf") + ":1: caller-mode must be 141 or 163\n"},
        {dir.File("missing.conf"), "ERROR: ambrel: cannot read the settings file '" +
                                       dir.File("missing.conf") + "': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Set anew in each round and inherited by the program started below.
        const ScopedEnv settings("DISCOVERY_CUPS_CONFIG", c.file);
        // No arguments means a device listing, the mode that would go on to search the network if
        // the settings were accepted.
        const ProcessResult run = testing_support::RunProgram(Backend(), {});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.error);
    }
}

}  // namespace
