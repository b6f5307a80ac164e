#include "ui/discovery_dialog_resizing.h"

#include <QTableView>

#include "ui/column_fit.h"
#include "ui/cut_cell_tooltips.h"
#include "ui/dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/edge_anchors.h"

namespace ui {

namespace {

using namespace discovery_ids;

// The etched line above OK, Cancel and Help: the template's only control
// with this id.
constexpr int kSeparator = -1;

}  // namespace

void MakeDiscoveryDialogResizable(Dialog& dialog) {
    // Under the list, the status text and the animation stay at its
    // bottom-left, the status text taking the room the buttons leave.
    MakeResizable(dialog, {
                              {kDeviceList, kAllEdges},
                              {kStartStop, kRightEdge | kBottomEdge},
                              {kAdvanced, kRightEdge | kBottomEdge},
                              {kManualSelection, kRightEdge | kBottomEdge},
                              {kOk, kRightEdge | kBottomEdge},
                              {kCancel, kRightEdge | kBottomEdge},
                              {kHelp, kRightEdge | kBottomEdge},
                              {kSeparator, kLeftEdge | kRightEdge | kBottomEdge},
                              {kStatus, kLeftEdge | kRightEdge | kBottomEdge},
                              {kAnimationMark, kLeftEdge | kBottomEdge},
                              {kLink, kLeftEdge | kBottomEdge},
                              {kInformationCaption, kLeftEdge | kBottomEdge},
                          });
    if (auto* list = qobject_cast<QTableView*>(dialog.Control(kDeviceList))) {
        ColumnFit::Attach(*list);
        ShowCutCellTooltips(*list);
    }
}

}  // namespace ui
