// The discovery dialog's single-instance guard.
#include "api/dialog_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "caller/caller.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

class DialogGuardTest : public ::testing::Test {
protected:
    // Owner-only access is what the XDG convention demands of a runtime directory. `runtime_`
    // points the variable at `dir_`, so it must stay declared after it.
    void SetUp() override { ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0); }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    testing_support::TempDir dir_;
    testing_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path()};
};

TEST_F(DialogGuardTest, ASecondDialogIsRefusedWhileTheFirstHoldsTheGuard) {
    EXPECT_EQ(api::DialogGuardName(testing_support::CallerOf(caller::kLegacyDiscoveryCaller141)),
              "AmbrelDiscoveryDialog");
    std::optional<platform::NamedEvent> first =
        api::AcquireDialogGuard(testing_support::CallerOf(caller::kLegacyDiscoveryCaller141));
    ASSERT_TRUE(first);
    // Every caller of the default library shares the name.
    EXPECT_FALSE(api::AcquireDialogGuard(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163)));
    first.reset();
    EXPECT_TRUE(api::AcquireDialogGuard(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163)))
        << "the guard ends with the dialog";
}

TEST_F(DialogGuardTest, WithoutTheEventNameTheGuardDoesNotApply) {
    // A configured caller without a loaded configuration has no language library.
    EXPECT_EQ(api::DialogGuardName(testing_support::CallerOf(caller::kConfiguredCaller)), "");
    std::optional<platform::NamedEvent> first =
        api::AcquireDialogGuard(testing_support::CallerOf(caller::kConfiguredCaller));
    ASSERT_TRUE(first);
    EXPECT_TRUE(api::AcquireDialogGuard(testing_support::CallerOf(caller::kConfiguredCaller)));
}

// A guard that cannot be taken is no second dialog: the user is told why no
// dialog opens.
TEST_F(DialogGuardTest, AGuardThatCannotBeTakenIsToldWithItsCause) {
    const caller::Caller caller = testing_support::CallerOf(caller::kLegacyDiscoveryCaller141);
    const std::string place = dir_.File(platform::EventFileName(api::DialogGuardName(caller)));
    ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    const testing_support::MessageBoxRecorder boxes;
    EXPECT_FALSE(api::AcquireDialogGuard(caller));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("no plain file"), std::string::npos) << boxes.shown()[0].text;
}

}  // namespace
