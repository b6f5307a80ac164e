// The application object rule, the probe of the window platform, and the
// native window handles callers pass.
#include "ui/application.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/test_environment.h"
#include "ui/dialog.h"
#include "ui/platform_probe.h"
#include "x_server.h"

namespace {

using testing_support::ScopedEnv;

// The test process already has its application object, so this checks only which thread gets a
// yes. What the first call does needs a fresh process and is tested through the child program
// further down.
TEST(EnsureApplication, TheApplicationsThreadMayShowWindowsAndNoOtherMay) {
    std::string why;
    EXPECT_TRUE(ui::EnsureApplication(why)) << why;
    QCoreApplication* const before = QCoreApplication::instance();

    // Starts as true so that a worker that wrote nothing would fail the check below. join() ends
    // the worker before the main thread reads the two captured variables.
    bool fromWorker = true;
    std::string workerWhy;
    std::thread([&] { fromWorker = ui::EnsureApplication(workerWhy); }).join();
    EXPECT_FALSE(fromWorker);
    EXPECT_EQ(workerWhy, "the application's window thread is another thread");
    EXPECT_EQ(QCoreApplication::instance(), before);
}

// Platform and display are passed in as values, so the table runs without touching the environment
// or starting a window platform.
TEST(PlatformProbe, OnlyAPlatformThatSurelyStartsPasses) {
    struct Row {
        std::optional<std::string> platform;
        std::optional<std::string> display;
        bool starts;
        std::string why;
    };
    // A display no X server serves. The "unix/" keeps xcb from trying TCP
    // on this machine when the socket is not there.
    const std::string nobody = "unix/:4095";
    // nullopt is an unset variable and "" a set but empty one. In a list one platform that can
    // start is enough: "wayland;offscreen" passes through its second entry. When none can, as in
    // "wayland;xcb" without a display, the reason is xcb's "no display", not the one "wayland"
    // gets alone.
    const Row rows[] = {
        {std::nullopt, std::nullopt, false, "no display"},
        {std::nullopt, "", false, "no display"},
        {std::nullopt, nobody, false, "no display"},
        {"", std::nullopt, false, "no display"},  // empty is unset
        {"xcb", std::nullopt, false, "no display"},
        {"xcb:no-grab", nobody, false, "no display"},
        {"offscreen", std::nullopt, true, ""},
        {"minimal", std::nullopt, true, ""},
        {"offscreen:fontengine=freetype", std::nullopt, true, ""},
        {"OFFSCREEN", std::nullopt, true, ""},
        {"wayland;offscreen", std::nullopt, true, ""},
        {"wayland", nobody, false, "the window platform \"wayland\" cannot be checked before it starts"},
        {"wayland;xcb", std::nullopt, false, "no display"},
    };
    for (const Row& row : rows) {
        std::string why;
        EXPECT_EQ(ui::PlatformCanStart({row.platform, row.display}, why), row.starts)
            << row.platform.value_or("<unset>") << " " << row.display.value_or("<unset>");
        // `why` is new for each row, so a row that starts also proves that success leaves no
        // reason behind.
        EXPECT_EQ(why, row.why) << row.platform.value_or("<unset>");
    }
}

// The overload without a platform and display reads the variables at each call: the same process
// is refused first and passes once QT_QPA_PLATFORM is set. `offscreen` covers the variable
// `platform` already holds, and as the later local it is destroyed first.
TEST(PlatformProbe, TheProcessEnvironmentIsWhatIsProbed) {
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnv display("DISPLAY", std::nullopt);
    std::string why;
    EXPECT_FALSE(ui::PlatformCanStart(why));
    EXPECT_EQ(why, "no display");
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(ui::PlatformCanStart(why));
}

std::string Child() {
    return testing_support::BuildBinFolder() + "/ui_application_child";
}

// Qt itself ends the process when no platform plugin can start. Exit code 0 with the single "no"
// line shows that the probe answered before Qt got that far.
TEST(EnsureApplication, WithoutADisplayTheHostIsToldSoAndLivesOn) {
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnv display("DISPLAY", std::nullopt);
    const auto result = testing_support::RunProgram(Child(), {"ensure"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ensure: no: no display\n");
}

// A process has only one first call, so the main thread and the worker thread as first caller each
// need a child of their own.
TEST(EnsureApplication, TheFirstCallMakesTheApplicationOnItsThreadForGood) {
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    auto result = testing_support::RunProgram(Child(), {"ensure"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "ensure: yes\nplatform: offscreen\n"
              "other thread: no: the application's window thread is another thread\n"
              "again: yes\ndialog shown: yes\n");

    // The worker has already ended when the child's main thread asks, and main is still refused:
    // the application stays tied to the thread that made it, even after that thread is gone.
    result = testing_support::RunProgram(Child(), {"ensure-worker"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "worker: yes\nmain: no: the application's window thread is another thread\nkept: yes\n");
}

// The child shows two boxes. The first is answered 2 by the fallback, which writes the only line
// on standard error; the second goes to the child's own handler, whose kIdYes is the 6. Installing
// the library's handler over either must not create an application.
TEST(QtMessageBox, WithoutAnApplicationTheReplacedHandlerAnswers) {
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const auto result = testing_support::RunProgram(Child(), {"message-box"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "answer: 2\nhost's handler: Replace it?\nanswer: 6\napplication made: no\n");
    EXPECT_EQ(result.err, "Import: Cannot read the ID file\n");
}

// One X server serves all tests of the suite, because starting one per test would be slow. What a
// test creates on it stays visible to the next, so each test closes its own connection.
class OnAnXServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new sample::XServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A skip in SetUp() keeps the test body from running, so a machine without the server reports
    // these tests as skipped instead of failed.
    void SetUp() override {
        if (!server_->running()) {
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        }
    }
    static sample::XServer* server_;
};

sample::XServer* OnAnXServer::server_ = nullptr;

TEST_F(OnAnXServer, ADisplayThatAnswersLetsTheApplicationStartOnXcb) {
    std::string why;
    EXPECT_TRUE(ui::XDisplayAnswers(server_->display()));
    EXPECT_TRUE(ui::PlatformCanStart({std::nullopt, server_->display()}, why)) << why;
    EXPECT_TRUE(ui::PlatformCanStart({"wayland;xcb", server_->display()}, why)) << why;

    // The start itself runs in a child, since this process already has an application. With
    // QT_QPA_PLATFORM unset, the display alone must lead to xcb.
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnv display("DISPLAY", server_->display());
    const auto result = testing_support::RunProgram(Child(), {"ensure"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "ensure: yes\nplatform: xcb\n"
              "other thread: no: the application's window thread is another thread\n"
              "again: yes\ndialog shown: yes\n");
}

// The window belongs to the test's own connection, so for the child it is another program's. It is
// never mapped: living means existing on the server, not being visible.
TEST_F(OnAnXServer, AnotherProgramsWindowCountsWhileItLives) {
    xcb_connection_t* connection = xcb_connect(server_->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 140, 90, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // xcb buffers requests. Without the flush the window might not exist yet when the child asks
    // for it over a connection of its own.
    xcb_flush(connection);
    EXPECT_TRUE(ui::XWindowIsLive(connection, window));
    EXPECT_FALSE(ui::XWindowIsLive(connection, 0));

    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv display("DISPLAY", server_->display());
    auto result = testing_support::RunProgram(Child(), {"window", std::to_string(window)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(
        result.out,
        "ensure: yes\nlive: yes\nwindow: yes\nsame wrapper: yes\ntransient: yes\nrect: 140,90 100x80\n");

    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    EXPECT_FALSE(ui::XWindowIsLive(connection, window));
    // The same id again, now of a destroyed window. "same wrapper" is still yes because both
    // lookups return null and compare equal, while "transient" also demands a window and turns to
    // no.
    result = testing_support::RunProgram(Child(), {"window", std::to_string(window)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "ensure: yes\nlive: no\nwindow: no\nsame wrapper: yes\ntransient: no\nrect: 0,0 0x0\n");
    xcb_disconnect(connection);
}

// A window manager puts a program's window into a frame of its own; the
// frame is what is placed on the screen.
TEST_F(OnAnXServer, AnXWindowsRectIsItsOutermostFrameInScreenCoordinates) {
    xcb_connection_t* connection = xcb_connect(server_->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Positions are relative to the parent, as X takes them, so `inner` at 10,30 lies inside the
    // frame and not at that place on the screen.
    const auto make = [&](xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height,
                          uint16_t border) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, parent, x, y, width, height, border,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    };
    const xcb_window_t frame = make(screen->root, 200, 120, 300, 220, 2);
    const xcb_window_t inner = make(frame, 10, 30, 280, 180, 0);
    const xcb_window_t alone = make(screen->root, 35, 45, 60, 50, 0);
    xcb_flush(connection);

    // The frame's border counts on both sides: 300 + 2 * 2 = 304 wide and 220 + 2 * 2 = 224 high.
    // X positions the border's outer corner, so 200,120 needs no correction.
    EXPECT_EQ(ui::XFrameRect(connection, inner), QRect(200, 120, 304, 224));
    EXPECT_EQ(ui::XFrameRect(connection, frame), QRect(200, 120, 304, 224));
    EXPECT_EQ(ui::XFrameRect(connection, alone), QRect(35, 45, 60, 50));
    xcb_destroy_window(connection, alone);
    xcb_flush(connection);
    EXPECT_EQ(ui::XFrameRect(connection, alone), QRect());
    EXPECT_EQ(ui::XFrameRect(connection, 0), QRect());
    // Disconnecting also destroys the frame and the inner window, which leaves the shared server
    // without them.
    xcb_disconnect(connection);
}

TEST(NativeWindow, AHandleIsTheWindowIdOfOneOfTheProcesssWindows) {
    QWidget owner;
    // A widget has no QWindow before it is first shown or made native, so the owner is shown
    // before its handles are compared.
    owner.show();
    void* handle = ui::NativeHandle(&owner);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ui::WindowFromHandle(handle), owner.windowHandle());
    EXPECT_TRUE(ui::HandleIsLiveWindow(handle));
    EXPECT_EQ(ui::ScreenRectOf(handle), owner.screen()->availableGeometry());

    // Null and ids of no window are no window.
    void* stranger = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff0));
    for (void* none : {static_cast<void*>(nullptr), stranger}) {
        EXPECT_EQ(ui::WindowFromHandle(none), nullptr);
        EXPECT_FALSE(ui::HandleIsLiveWindow(none));
        EXPECT_EQ(ui::ScreenRectOf(none), QGuiApplication::primaryScreen()->availableGeometry());
    }
    // A null widget gives a null handle, which the loop above shows to be accepted as "no window".
    EXPECT_EQ(ui::NativeHandle(nullptr), nullptr);
}

// The parent is set before show(), the order a caller uses, and checked after it, because showing
// is the step that could lose it.
TEST(NativeWindow, ADialogStaysTransientForItsCallersWindowOnceShown) {
    QWidget owner;
    owner.show();
    const ui::DialogTemplate empty{1, "Child", {100, 50}, {}};
    ui::Dialog dialog(empty);
    ui::SetTransientParent(&dialog, ui::NativeHandle(&owner));
    dialog.show();
    EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle());

    ui::Dialog orphan(empty);
    // A handle of no window must not keep the dialog from opening; it just has no transient
    // parent.
    ui::SetTransientParent(&orphan, reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff0)));
    orphan.show();
    EXPECT_EQ(orphan.windowHandle()->transientParent(), nullptr);
}

}  // namespace
