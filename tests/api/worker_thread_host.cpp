// A host that calls the discovery dialog export from a worker thread and lets
// that thread end before the host itself ends. The application object is the
// one the library makes on the worker thread; Escape ends the dialog. Prints
// whether the dialog showed and the export's answer.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <thread>

#include "api/dialog_exports.h"
#include "api/dialogs_module.h"
#include "caller/caller.h"
#include "ui/application.h"
#include "ui/dialogs_interface.h"

int main() {
    api::UseLinkedDialogs(&ui::Dialogs);
    int32_t answer = -1;
    bool shown = false;
    std::thread([&answer, &shown] {
        std::string why;
        if (!ui::EnsureApplication(why)) {
            std::fprintf(stderr, "no application: %s\n", why.c_str());
            return;
        }
        QTimer::singleShot(0, qApp, [&shown] {
            QWidget* dialog = QApplication::activeModalWidget();
            shown = dialog != nullptr;
            if (shown) QTest::keyClick(dialog, Qt::Key_Escape);
        });
        answer = api::RunDoNetworkDiscovery(caller::kLegacyDiscoveryCaller163, 1);
    }).join();
    std::printf("dialog shown: %s\nanswer: %d\n", shown ? "yes" : "no", answer);
    return 0;
}
