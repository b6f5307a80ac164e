// The discovery dialog as the user may size it: the device list grows with
// the window, the buttons keep their places against the right and bottom
// edges, and the list's columns fit their contents, a cut cell showing its
// whole text as a tooltip.
#pragma once

namespace ui {

class Dialog;

// For a dialog built from DiscoveryDialogTemplate, before it is first shown.
void MakeDiscoveryDialogResizable(Dialog& dialog);

}  // namespace ui
