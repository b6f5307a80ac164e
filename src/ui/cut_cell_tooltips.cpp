#include "ui/cut_cell_tooltips.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QObject>
#include <QToolTip>

#include "ui/cell_width.h"

namespace ui {

namespace {

class CutCellTooltips : public QObject {
public:
    explicit CutCellTooltips(QAbstractItemView& view) : QObject(&view), view_(view) {
        view.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != view_.viewport() || event->type() != QEvent::ToolTip)
            return QObject::eventFilter(watched, event);
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_.indexAt(help->pos());
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid()) return false;
        // A column partly scrolled out of sight is cut by the viewport.
        const QRect cell = view_.visualRect(index).intersected(view_.viewport()->rect());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && CellContentWidth(view_, CellOptions(view_), index) > cell.width())
            QToolTip::showText(help->globalPos(), text, view_.viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }

private:
    QAbstractItemView& view_;
};

}  // namespace

void ShowCutCellTooltips(QAbstractItemView& view) {
    new CutCellTooltips(view);
}

}  // namespace ui
