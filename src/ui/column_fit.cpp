#include "ui/column_fit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QMetaObject>
#include <QTableView>
#include <algorithm>
#include <numeric>

#include "ui/cell_width.h"

namespace ui {

namespace {

// Rows measured per turn of the event loop: a burst of thousands of rows
// is measured over several turns, the others' events in between.
constexpr int kRowsPerTurn = 128;

int Sum(const std::vector<int>& widths) {
    return std::accumulate(widths.begin(), widths.end(), 0);
}

// The widths `lower` <= width <= `upper` under the largest common cap that
// keeps their sum within `budget`, the pixels left over given to the capped
// columns from the left. Needs Sum(lower) <= budget.
std::vector<int> Capped(const std::vector<int>& upper, const std::vector<int>& lower, int budget) {
    const auto under = [&](int cap) {
        std::vector<int> widths(upper.size());
        for (size_t i = 0; i < upper.size(); ++i) widths[i] = std::max(lower[i], std::min(upper[i], cap));
        return widths;
    };
    int low = 0;
    int high = upper.empty() ? 0 : *std::max_element(upper.begin(), upper.end());
    while (low < high) {
        const int cap = low + (high - low + 1) / 2;
        if (Sum(under(cap)) <= budget)
            low = cap;
        else
            high = cap - 1;
    }
    std::vector<int> widths = under(low);
    int left = budget - Sum(widths);
    for (size_t i = 0; i < widths.size() && left > 0; ++i) {
        if (widths[i] == low && upper[i] > low) {
            ++widths[i];
            --left;
        }
    }
    return widths;
}

}  // namespace

std::vector<int> FitColumnWidths(const std::vector<int>& wanted, const std::vector<int>& floors, int budget) {
    budget = std::max(budget, 0);
    if (Sum(wanted) <= budget) return wanted;
    std::vector<int> kept(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        kept[i] = std::min(i < floors.size() ? floors[i] : 0, wanted[i]);
    if (Sum(kept) <= budget) return Capped(wanted, kept, budget);
    return Capped(kept, std::vector<int>(kept.size(), 0), budget);
}

ColumnFit* ColumnFit::Attach(QTableView& view) {
    return new ColumnFit(view);
}

ColumnFit::ColumnFit(QTableView& view) : QObject(&view), view_(view) {
    // A zero timer rather than a posted call: it fires in every turn of the
    // event loop, also in one that runs inside the handling of a posted
    // event.
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    connect(&nextTurn_, &QTimer::timeout, this, &ColumnFit::OnNextTurn);
    view.installEventFilter(this);
    view.viewport()->installEventFilter(this);
    view.horizontalHeader()->viewport()->installEventFilter(this);
    connect(view.horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (headerPressed_) userSized_ = true;
    });
    Bind();
}

void ColumnFit::Bind() {
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = view_.model();
    widest_.clear();
    pending_.clear();
    if (model_ == nullptr) return;
    QAbstractItemModel* model = model_;
    // The cells of a new row may be filled only after the insertion is
    // announced: they are measured a turn later, with the changes that
    // filled them.
    connections_.push_back(connect(model, &QAbstractItemModel::rowsInserted, this,
                                   [this](const QModelIndex& parent, int first, int last) {
                                       if (!parent.isValid()) Pending(first, last);
                                   }));
    connections_.push_back(connect(model, &QAbstractItemModel::dataChanged, this,
                                   [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                       if (!topLeft.parent().isValid())
                                           Pending(topLeft.row(), bottomRight.row());
                                   }));
    connections_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // An emptied list starts over; a shorter one keeps its widths.
        if (model_ != nullptr && model_->rowCount() == 0) Forget();
    }));
    connections_.push_back(connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { Post(); }));
    // The measures are kept by column number: other columns, other measures.
    const auto remeasure = [this] {
        Forget();
        if (model_ != nullptr && model_->rowCount() > 0) Pending(0, model_->rowCount() - 1);
    };
    connections_.push_back(connect(model, &QAbstractItemModel::modelReset, this, remeasure));
    connections_.push_back(connect(model, &QAbstractItemModel::columnsInserted, this, remeasure));
    connections_.push_back(connect(model, &QAbstractItemModel::columnsRemoved, this, remeasure));
    if (model->rowCount() > 0) Pending(0, model->rowCount() - 1);
}

void ColumnFit::Forget() {
    widest_.clear();
    pending_.clear();
    Post();
}

void ColumnFit::Pending(int first, int last) {
    if (!pending_.empty() && first <= pending_.back().second + 1 && last >= pending_.back().first - 1) {
        pending_.back().first = std::min(pending_.back().first, first);
        pending_.back().second = std::max(pending_.back().second, last);
    } else {
        pending_.emplace_back(first, last);
    }
    Post();
}

void ColumnFit::Post() {
    if (userSized_ || nextTurn_.isActive()) return;
    nextTurn_.start();
}

void ColumnFit::OnNextTurn() {
    if (userSized_) return;
    if (view_.model() != model_) Bind();
    const bool done = Measure(kRowsPerTurn);
    Apply();
    if (!done) Post();
}

void ColumnFit::FitNow() {
    if (userSized_) return;
    if (view_.model() != model_) Bind();
    Measure(-1);
    Apply();
}

bool ColumnFit::Measure(int rowLimit) {
    if (model_ == nullptr) {
        pending_.clear();
        return true;
    }
    const int columns = model_->columnCount();
    const int rows = model_->rowCount();
    widest_.resize(static_cast<size_t>(columns), 0);
    const QStyleOptionViewItem options = CellOptions(view_);
    int measured = 0;
    while (!pending_.empty() && (rowLimit < 0 || measured < rowLimit)) {
        auto& [first, last] = pending_.front();
        // Rows removed since they were announced are gone.
        last = std::min(last, rows - 1);
        if (first > last) {
            pending_.erase(pending_.begin());
            continue;
        }
        for (int column = 0; column < columns; ++column) {
            if (view_.isColumnHidden(column)) continue;
            int& widest = widest_[static_cast<size_t>(column)];
            widest = std::max(widest, CellContentWidth(view_, options, model_->index(first, column)));
        }
        ++measured;
        ++first;
    }
    return pending_.empty();
}

void ColumnFit::Apply() {
    if (userSized_ || model_ == nullptr || !view_.isVisible()) return;
    QHeaderView& header = *view_.horizontalHeader();
    const int columns = header.count();
    std::vector<int> wanted(static_cast<size_t>(columns), 0);
    std::vector<int> floors(static_cast<size_t>(columns), 0);
    std::vector<int> shown;
    for (int column = 0; column < columns; ++column) {
        if (header.isSectionHidden(column)) continue;
        const int heading = HeadingWidth(header, column);
        const int widest =
            static_cast<size_t>(column) < widest_.size() ? widest_[static_cast<size_t>(column)] : 0;
        shown.push_back(column);
        wanted[shown.size() - 1] = std::max(heading, widest);
        floors[shown.size() - 1] = heading;
    }
    wanted.resize(shown.size());
    floors.resize(shown.size());
    const std::vector<int> widths = FitColumnWidths(wanted, floors, view_.viewport()->width());
    for (size_t i = 0; i < shown.size(); ++i) {
        const int width = std::max(widths[i], header.minimumSectionSize());
        if (header.sectionSize(shown[i]) != width) header.resizeSection(shown[i], width);
    }
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &view_ && type == QEvent::Show) {
        // At first show the rows present are measured all at once, so that
        // the list opens with its final widths.
        FitNow();
    } else if (watched == view_.viewport() && type == QEvent::Resize && !userSized_) {
        Post();
    } else if (watched == view_.viewport() && type == QEvent::Paint && view_.model() != model_) {
        // A model set on the view later (which repaints it) is the one
        // measured from then on.
        Bind();
    } else if (watched == view_.horizontalHeader()->viewport()) {
        // A double click on a heading's edge sizes the section while its
        // button is down; the release after it ends the user's sizing.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            headerPressed_ = true;
        else if (type == QEvent::MouseButtonRelease)
            headerPressed_ = false;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
