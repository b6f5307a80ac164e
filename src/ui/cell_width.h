// The width a cell of an item view needs to show its whole contents: its
// text, its icon and the margins the style puts around them, as the view's
// delegate lays them out.
#pragma once

#include <QModelIndex>
#include <QStyleOptionViewItem>

class QAbstractItemView;
class QHeaderView;

namespace ui {

// The options the view paints its cells with, without a cell's own data;
// made once for many cells.
QStyleOptionViewItem CellOptions(const QAbstractItemView& view);

int CellContentWidth(const QAbstractItemView& view, const QStyleOptionViewItem& options,
                     const QModelIndex& index);

// The width a header section needs to show the whole heading of `section`.
int HeadingWidth(const QHeaderView& header, int section);

}  // namespace ui
