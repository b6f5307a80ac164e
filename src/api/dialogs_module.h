// The dialogs of the exports. They live in a module of their own
// (DiscoveryDialogs.so in the library's module folder), loaded by the first
// export that shows one, so that a host that never shows a dialog never maps
// the window toolkit. A program that links the dialogs in names them instead.
#pragma once

#include <string>

#include "ui/dialogs_interface.h"

namespace api {

// The dialogs, loading the module on the first call; null when the module is
// missing or does not load: then why goes once per process to standard error
// and to the trace, and each call after that gives null again.
const ui::DialogsTable* Dialogs();

// Makes the dialogs linked into this program the exports' dialogs, in place of
// the module (`entry` is ui::Dialogs; it shares the program's state).
void UseLinkedDialogs(ui::DialogsEntry entry);

// The reason the module did not load, as Dialogs() reported it; empty while
// it loaded or has not been asked for.
std::string DialogsModuleFailure();

}  // namespace api
