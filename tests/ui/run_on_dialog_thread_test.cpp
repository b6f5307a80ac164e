// Calls carried from a worker onto the window's thread, which keeps them
// flowing with PumpEvents while it waits for the worker.
#include "ui/run_on_dialog_thread.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Checks that work handed to a window's thread runs there, in order, and that the caller waits for
// it. The window's thread has to pump events until the worker is done, as joining first would
// block both. On the target's own thread no event loop is needed.
TEST(RunOnThreadOf, AWorkersCallsRunOnTheWindowThreadInOrderAndReturnOnceRun) {
    QObject window;
    QThread* const windowThread = QThread::currentThread();
    std::vector<int> ran;  // touched on the window's thread only
    std::vector<bool> onWindowThread;
    std::vector<bool> seenOnReturn;
    std::atomic<bool> workerDone{false};

    std::thread worker([&] {
        for (int call = 0; call < 3; ++call) {
            std::atomic<bool> hasRun{false};
            ui::RunOnThreadOf(&window, [&] {
                onWindowThread.push_back(QThread::currentThread() == windowThread);
                ran.push_back(call);
                hasRun = true;
            });
            // True only if the call had run before RunOnThreadOf returned. The call refers to this
            // round's locals, so it must not run later.
            seenOnReturn.push_back(hasRun);
        }
        workerDone = true;
    });
    while (!workerDone) {
        ui::PumpEvents();
    }
    worker.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(seenOnReturn, (std::vector<bool>{true, true, true}));
}

TEST(RunOnThreadOf, OnTheTargetsOwnThreadTheCallRunsAtOnce) {
    QObject window;
    int ran = 0;
    ui::RunOnThreadOf(&window, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // Without a target the call also runs at once.
    ui::RunOnThreadOf(nullptr, [&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST(PumpEvents, DeliversTheCallsPostedToThisThread) {
    QObject window;
    int ran = 0;
    QMetaObject::invokeMethod(
        &window, [&] { ++ran; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &window, [&] { ++ran; }, Qt::QueuedConnection);
    EXPECT_EQ(ran, 0);
    ui::PumpEvents();
    EXPECT_EQ(ran, 2);
    ui::PumpEvents();  // nothing waiting: returns
    EXPECT_EQ(ran, 2);
}

}  // namespace
