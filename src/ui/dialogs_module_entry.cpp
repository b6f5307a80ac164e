// The dialogs module's one export: the library calls it once, with its
// state, and keeps the table for the life of the process.
#include "ui/dialogs_interface.h"

extern "C" __attribute__((visibility("default"))) const ui::DialogsTable* DiscoveryDialogsEntry(
    const ui::CoreState* core) {
    // A module always runs on a library's state; a null one is no call of the
    // library's.
    return core ? ui::Dialogs(core) : nullptr;
}
