// A host process of the library's window layer, for the tests that need a
// process without an application object (the test process has one). It
// prints what the window layer answered, one line a step.
//
//   ui_application_child ensure          EnsureApplication here, then from another thread
//   ui_application_child ensure-worker   the first EnsureApplication on a worker thread
//   ui_application_child window ID       a caller's window handle (an X window id) and its place
//   ui_application_child message-box     a message box without an application
#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/qt_message_box.h"

namespace {

void Print(const std::string& step, bool yes, const std::string& why = "") {
    std::printf("%s: %s%s\n", step.c_str(), yes ? "yes" : "no", why.empty() ? "" : (": " + why).c_str());
    std::fflush(stdout);
}

bool Ensure(const std::string& step) {
    std::string why;
    const bool yes = ui::EnsureApplication(why);
    Print(step, yes, yes ? "" : why);
    return yes;
}

const ui::DialogTemplate kDialog{
    1, "Child", {100, 50}, {{1, ui::ControlKind::DefaultPushButton, "OK", {5, 5, 40, 14}}}};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ensure") {
        if (!Ensure("ensure")) {
            return 0;
        }
        std::printf("platform: %s\n", QGuiApplication::platformName().toUtf8().constData());
        std::thread([] { Ensure("other thread"); }).join();
        Ensure("again");
        ui::Dialog dialog(kDialog);
        dialog.show();
        Print("dialog shown", dialog.isVisible());
        return 0;
    }
    if (mode == "ensure-worker") {
        std::thread([] { Ensure("worker"); }).join();
        Ensure("main");
        Print("kept", QCoreApplication::instance() != nullptr);
        return 0;
    }
    if (mode == "window" && argc > 2) {
        if (!Ensure("ensure")) {
            return 0;
        }
        void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 0)));
        Print("live", ui::HandleIsLiveWindow(handle));
        QWindow* window = ui::WindowFromHandle(handle);
        Print("window", window != nullptr);
        Print("same wrapper", window == ui::WindowFromHandle(handle));
        ui::Dialog dialog(kDialog);
        ui::SetTransientParent(&dialog, handle);
        Print("transient", dialog.windowHandle()->transientParent() == window && window != nullptr);
        const QRect rect = ui::WindowRectOf(handle);
        std::printf("rect: %d,%d %dx%d\n", rect.x(), rect.y(), rect.width(), rect.height());
        return 0;
    }
    if (mode == "message-box") {
        // Before any handler: the standard-error fallback answers.
        ui::InstallMessageBoxHandler();
        std::printf("answer: %d\n", platform::ShowMessageBox(nullptr, "Cannot read the ID file", "Import",
                                                             platform::kMbOkCancel | platform::kMbIconError));
        // Over another handler: that one answers.
        platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& request) {
            std::printf("host's handler: %s\n", request.text.c_str());
            return platform::kIdYes;
        });
        ui::InstallMessageBoxHandler();
        std::printf("answer: %d\n",
                    platform::ShowMessageBox(nullptr, "Replace it?", "Import", platform::kMbYesNo));
        Print("application made", QCoreApplication::instance() != nullptr);
        return 0;
    }
    std::fprintf(stderr, "usage: ui_application_child ensure | ensure-worker | window ID | message-box\n");
    return 2;
}
