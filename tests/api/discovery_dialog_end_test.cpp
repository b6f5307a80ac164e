// How the discovery export leaves the end of its dialog in the call record:
// the export's answer stays what drivers rely on, the record tells OK from
// Cancel and from a dialog that was never shown. The dialog runs on the
// offscreen platform, ended from the keyboard inside its own event loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "api/call_context.h"
#include "api/dialog_exports.h"
#include "api/dialog_guard.h"
#include "api/dialogs_module.h"
#include "caller/caller.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/application.h"
#include "ui/dialogs_interface.h"

namespace {

using api::CallContext;
using api::DiscoveryDialogEnd;
using testing_support::ScopedEnv;

class DiscoveryDialogEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog the test ends is this program's own.
        api::UseLinkedDialogs(&ui::Dialogs);
        std::string why;
        ASSERT_TRUE(ui::EnsureApplication(why)) << why;
    }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
    testing_support::ScopedTestUser user_{dir_};
};

TEST_F(DiscoveryDialogEndTest, EscapeEndsTheDialogAsCancelWhileTheExportStillAnswersOne) {
    bool pressed = false;
    QTimer::singleShot(0, qApp, [&pressed] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        pressed = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    CallContext::Instance().lastDiscoveryEnd = DiscoveryDialogEnd::Ok;  // as an earlier call left it
    EXPECT_EQ(api::RunDoNetworkDiscovery(caller::kLegacyDiscoveryCaller163, 1), 1);
    ASSERT_TRUE(pressed) << "the dialog did not show";
    EXPECT_EQ(CallContext::Instance().lastDiscoveryEnd, DiscoveryDialogEnd::Cancelled);
}

// A refused call shows no dialog, whatever the call before it recorded.
TEST_F(DiscoveryDialogEndTest, ARefusedCallRecordsThatNoDialogWasShown) {
    const std::string missing = dir_.File("missing.bin");
    const struct {
        const char* name;
        std::function<int32_t()> call;
    } refusals[] = {
        {"a caller without a discovery dialog", [] { return api::RunDoNetworkDiscovery(129, 1); }},
        {"another discovery dialog open",
         [] {
             const std::optional<platform::NamedEvent> open =
                 api::AcquireDialogGuard(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
             return open ? api::RunDoNetworkDiscovery(caller::kLegacyDiscoveryCaller163, 1) : -1;
         }},
        {"a configuration that does not load",
         [&missing] { return api::RunDoNetworkDiscoveryEx(missing.c_str()); }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        CallContext::Instance().lastDiscoveryEnd = DiscoveryDialogEnd::Cancelled;
        EXPECT_EQ(refusal.call(), 0);
        EXPECT_EQ(CallContext::Instance().lastDiscoveryEnd, DiscoveryDialogEnd::NotShown);
    }
}

}  // namespace
