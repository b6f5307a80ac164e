/*
 * Checks the message box call on both of its routes: with a handler installed, which gets the
 * request and picks the answer, and without one, where caption and text go to standard error and
 * the answer follows from the buttons. A handler stays in place beyond a single call, so the tests
 * that install one by hand put the previous one back. Written output is caught by pointing
 * descriptor 2 at a temporary file until the capture is finished or destroyed.
 */
#include "platform/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace platform;
using testing_support::MessageBoxRecorder;
using testing_support::ReadFile;
using testing_support::TempDir;

// Sends file descriptor 2 to a file while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.File("stderr.txt")) {
        // Text buffered before the capture goes to the old target first; otherwise it would end up
        // in the file.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written to it.
    std::string Finish() {
        Restore();
        return ReadFile(file_);
    }

private:
    // Runs from both Finish() and the destructor. The -1 in `saved_` makes the second run do
    // nothing, so a descriptor is not closed twice.
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    // Declared before `file_`, whose initial value is a path asked of this folder.
    TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

TEST(MessageBox, HandlerSeesTheWholeRequestAndChoosesTheAnswer) {
    MessageBoxRecorder recorder(kIdYes);
    int window = 0;
    EXPECT_EQ(ShowMessageBox(&window, "Stop the search?", "Discovery", kMbYesNo | kMbIconQuestion), kIdYes);
    ASSERT_EQ(recorder.shown().size(), 1u);
    const MessageBoxRequest& shown = recorder.shown().front();
    EXPECT_EQ(shown.owner, &window);
    EXPECT_EQ(shown.text, "Stop the search?");
    EXPECT_EQ(shown.caption, "Discovery");
    EXPECT_EQ(shown.type, kMbYesNo | kMbIconQuestion);
}

TEST(MessageBox, SetHandlerReturnsTheOneItReplaces) {
    MessageBoxHandler original = SetMessageBoxHandler([](const MessageBoxRequest&) { return 11; });
    MessageBoxHandler first = SetMessageBoxHandler([](const MessageBoxRequest&) { return 22; });
    const int answer = ShowMessageBox(nullptr, "text", "caption", kMbOk);
    // The original goes back before the checks, so a failed ASSERT cannot leave a test handler
    // behind.
    MessageBoxHandler second = SetMessageBoxHandler(std::move(original));

    EXPECT_EQ(answer, 22);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first(MessageBoxRequest{}), 11);
    EXPECT_EQ(second(MessageBoxRequest{}), 22);
}

TEST(MessageBox, WithoutHandlerWritesToStandardErrorAndGivesTheSafeAnswer) {
    struct Case {
        unsigned type;
        const char* caption;
        const char* text;
        int answer;
    };
    // The buttons decide, not the icon: OK alone gives kIdOk, while OK/Cancel gives kIdCancel and
    // Yes/No gives kIdNo.
    const std::vector<Case> cases = {
        {kMbOk | kMbIconError, "Discovery", "No device answered.", kIdOk},
        {kMbOk, "", "Caption-less note.", kIdOk},
        {kMbOkCancel | kMbIconWarning, "Search", "The range is large.", kIdCancel},
        {kMbYesNo | kMbIconQuestion, "Settings", "Discard the changes?", kIdNo},
        {kMbIconInformation, "About", "Version 0.1", kIdOk},
    };
    MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StderrCapture capture;
        const int answer = ShowMessageBox(nullptr, c.text, c.caption, c.type);
        const std::string written = capture.Finish();
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(written.find(c.caption), std::string::npos) << written;
        EXPECT_NE(written.find(c.text), std::string::npos) << written;
    }
    SetMessageBoxHandler(std::move(previous));
}

}  // namespace
