// Message boxes as Qt windows. Installed into the message-box service, the
// handler shows a ShowMessageBox request of the application's thread as a
// QMessageBox; without an application, or from any other thread, it passes
// the request to the handler it replaced at once (no thread waits for
// another's event loop). Tests may replace it in turn with a recording handler.
#pragma once

#include "platform/message_box.h"

namespace ui {

void InstallMessageBoxHandler();
// The same into the message-box service that `setHandler` replaces the
// handler of (the library's, for the dialogs module).
void InstallMessageBoxHandler(platform::MessageBoxHandler (*setHandler)(platform::MessageBoxHandler));

// The box of one request, shown modally on the calling thread, which must be
// the application's: the icon from the type's icon bits, OK, OK and Cancel
// or Yes and No, the owner's window below it. Returns kIdOk, kIdCancel,
// kIdYes or kIdNo; a box closed without a button gives the safe answer.
int ShowQtMessageBox(const platform::MessageBoxRequest& request);

}  // namespace ui
