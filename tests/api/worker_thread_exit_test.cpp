// A host whose dialog ran on a worker thread that has ended exits quietly.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ScopedEnv;

TEST(WorkerThreadHost, ExitsWithoutAWordOnStandardErrorAfterItsDialogThreadEnded) {
    testing_support::TempDir dir;
    testing_support::ScopedRegistry registry;
    testing_support::ScopedTestUser user{dir};
    ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
    const testing_support::ProcessResult result =
        testing_support::RunProgram(testing_support::BuildBinFolder() + "/api_worker_thread_host", {});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The export answers 1 however its dialog ended.
    EXPECT_EQ(result.out, "dialog shown: yes\nanswer: 1\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
