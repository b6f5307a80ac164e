// A cell whose contents are wider than its column shows its whole text as
// a tooltip; a cell shown whole shows none. A cell for which the model has a
// tooltip of its own keeps that one.
#pragma once

class QAbstractItemView;

namespace ui {

// From now on, for `view`'s cells; the watcher is owned by the view.
void ShowCutCellTooltips(QAbstractItemView& view);

}  // namespace ui
