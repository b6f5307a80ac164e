// Sizes the columns of a table view to their contents: each column as wide
// as its heading and its widest cell, all of them within the view's visible
// width. When the contents are wider, the widest columns give way first, and
// every column keeps at least its heading where the width allows.
//
// The columns are sized when the view is first shown, and again as rows come
// in or the view's width changes, until the user sizes a column himself
// (dragging a heading's edge or double-clicking it): from then on the widths
// are left alone. Only the cells of new or changed rows are measured, a bounded
// number per turn of the event loop, so that a list of many thousands of
// rows filling up costs a measure per cell and no more.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QAbstractItemModel;
class QTableView;

namespace ui {

// Widths for columns that would like `wanted` and should keep `floors`
// (each at most its wanted width), within `budget` pixels in all. Columns
// wider than the others give way first: every column above a common cap is
// cut to it, no column below its floor; when the floors alone are too wide,
// the widest floors give way the same way.
std::vector<int> FitColumnWidths(const std::vector<int>& wanted, const std::vector<int>& floors, int budget);

class ColumnFit : public QObject {
public:
    // Sizes `view`'s columns from now on, over the model the view has then
    // or is given later; owned by the view.
    static ColumnFit* Attach(QTableView& view);

    // Whether the widths are still ours (the user has sized no column).
    bool fitting() const { return !userSized_; }
    // Measures whatever rows wait to be measured and sizes the columns now.
    void FitNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ColumnFit(QTableView& view);

    void Bind();
    void Forget();
    void Pending(int first, int last);
    // Measures and sizes in the event loop's next turn.
    void Post();
    void OnNextTurn();
    // Measures up to `rowLimit` waiting rows; true when none wait any more.
    bool Measure(int rowLimit);
    void Apply();

    QTableView& view_;
    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    // The widest cell of each column among the rows measured so far.
    std::vector<int> widest_;
    // Rows still to be measured, as ranges of row numbers.
    std::vector<std::pair<int, int>> pending_;
    QTimer nextTurn_;
    // A mouse button is down on the header: a section resized meanwhile is
    // the user's doing.
    bool headerPressed_ = false;
    bool userSized_ = false;
};

}  // namespace ui
