#include "ui/cell_width.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

namespace ui {

QStyleOptionViewItem CellOptions(const QAbstractItemView& view) {
    QStyleOptionViewItem options;
    options.initFrom(&view);
    options.state &= ~QStyle::State_MouseOver;
    options.font = view.font();
    options.fontMetrics = view.fontMetrics();
    const int small = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    options.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(small, small);
    options.decorationPosition = QStyleOptionViewItem::Left;
    options.decorationAlignment = Qt::AlignCenter;
    options.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    options.textElideMode = view.textElideMode();
    options.showDecorationSelected =
        view.style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &view);
    return options;
}

int CellContentWidth(const QAbstractItemView& view, const QStyleOptionViewItem& options,
                     const QModelIndex& index) {
    const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
    return delegate != nullptr ? delegate->sizeHint(options, index).width() : 0;
}

int HeadingWidth(const QHeaderView& header, int section) {
    return std::max(header.sectionSizeHint(section), 0);
}

}  // namespace ui
