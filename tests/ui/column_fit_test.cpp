// List columns sized to their contents within the view's width, the cells
// measured once each as rows come in, a width the user set kept, and the
// whole text of a cut cell as its tooltip.
#include "ui/column_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <numeric>
#include <set>

#include "ui/cut_cell_tooltips.h"

namespace {

// Pure arithmetic on wanted widths, heading widths as floors and a budget, so the exact pixels can
// be checked without a view or a font.
TEST(FitColumnWidths, WideContentsGiveWayWidestFirstAndKeepTheHeadings) {
    struct Case {
        const char* what;
        std::vector<int> wanted, floors;
        int budget;
        std::vector<int> widths;
    };
    // With {150, 200, 60} and 300, the 60 fits under the cap and stays, and the other two share
    // 240 as 120 each; at 301 the odd pixel goes to the first of them. With a floor of 250 in a
    // budget of 400, that column keeps 250 and the others share 150 as 75 each. Floors of 500 in a
    // budget of 300 cannot hold, so the widest falls below its heading.
    const Case cases[] = {
        {"room for all", {80, 120, 60}, {40, 50, 60}, 400, {80, 120, 60}},
        {"exactly the room", {80, 120, 60}, {40, 50, 60}, 260, {80, 120, 60}},
        {"the widest alone gives way", {80, 200, 60}, {40, 50, 60}, 300, {80, 160, 60}},
        {"the two widest give way to one cap", {150, 200, 60}, {40, 50, 60}, 300, {120, 120, 60}},
        {"a pixel left over goes to a capped column", {150, 200, 60}, {40, 50, 60}, 301, {121, 120, 60}},
        {"no column below its heading", {300, 300, 300}, {40, 250, 60}, 400, {75, 250, 75}},
        {"headings wider than the room: the widest give way",
         {100, 300, 100},
         {100, 300, 100},
         300,
         {100, 100, 100}},
        {"no room at all", {100, 100}, {50, 50}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> widths = ui::FitColumnWidths(c.wanted, c.floors, c.budget);
        EXPECT_EQ(widths, c.widths);
        // Whatever the split, the sum must stay within the budget, and a negative budget counts as
        // zero.
        EXPECT_LE(std::accumulate(widths.begin(), widths.end(), 0), std::max(c.budget, 0));
    }
}

// A model that counts how often the view's delegate measures each row (the
// size hint is asked only to measure a cell, never to paint one).
class CountingModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    // The default delegate asks for this role once each time it computes a cell's size hint, so
    // the count goes up by one per cell, not per row.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::SizeHintRole) ++measured[index.row()];
        return QStandardItemModel::data(index, role);
    }
    // Mutable because data() is const. The key is the row number, which stays valid here because
    // rows are only appended.
    mutable std::map<int, int> measured;
};

// The model takes ownership of the items when the row is appended, so each list is good for one
// appendRow() only.
QList<QStandardItem*> Row(const QStringList& cells) {
    QList<QStandardItem*> items;
    for (const QString& cell : cells) items.append(new QStandardItem(cell));
    return items;
}

class ColumnFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_.setHorizontalHeaderLabels({"Name", "Address", "Location"});
        view_.setModel(&model_);
        // Fixed row heights and no word wrap leave column width as the only reason to measure a
        // cell, and keep the needed width that of a single line of text.
        view_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view_.setWordWrap(false);
        view_.resize(760, 240);
        fit_ = ui::ColumnFit::Attach(view_);
    }

    // The width a cell's text needs, with room for the style's margins.
    int TextWidth(const QString& text) const { return view_.fontMetrics().horizontalAdvance(text); }
    int Total() const {
        int total = 0;
        for (int column = 0; column < model_.columnCount(); ++column) total += view_.columnWidth(column);
        return total;
    }
    // Fitting happens in the event loop after rows arrive, not inside appendRow(). Work that
    // queues more work needs several passes, hence the repeats before widths are read.
    void Settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    // The model is declared before the view so that it is destroyed after it.
    CountingModel model_;
    QTableView view_;
    ui::ColumnFit* fit_ = nullptr;
};

TEST_F(ColumnFitTest, AtFirstShowTheColumnsFitTheirContentsWithinTheViewport) {
    const QString location = "Second floor, east wing, beside the archive";
    const QString address = "2001:db8:1234:5678:9abc:def0:1234:5678";
    model_.appendRow(Row({"Lobby", "198.51.100.2", "Hall"}));
    model_.appendRow(Row({"Lobby", address, location}));
    view_.show();
    Settle();
    // Strictly greater, because a cell needs the style's margins on top of its text.
    EXPECT_GT(view_.columnWidth(1), TextWidth(address));
    EXPECT_GT(view_.columnWidth(2), TextWidth(location));
    EXPECT_LE(Total(), view_.viewport()->width());
    // Narrower contents: the columns shrink to them, not to the room.
    EXPECT_LT(view_.columnWidth(0), TextWidth(address));

    // A location wider than the whole view: it alone gives way, the others
    // stay whole.
    const QString endless = location.repeated(3);
    model_.appendRow(Row({"Annex", "198.51.100.9", endless}));
    Settle();
    EXPECT_GT(view_.columnWidth(1), TextWidth(address));
    EXPECT_LT(view_.columnWidth(2), TextWidth(endless));
    // Equal, where the first fit only had to stay within the viewport: once contents exceed the
    // room, the columns use all of it.
    EXPECT_EQ(Total(), view_.viewport()->width());
}

TEST_F(ColumnFitTest, RowsThatComeInAreMeasuredOnceEachAndWidenTheirColumns) {
    view_.show();
    Settle();
    // The width with no rows yet, which only the heading can have set; the wide last row must
    // exceed it.
    const int narrow = view_.columnWidth(2);
    for (int batch = 0; batch < 30; ++batch) {
        for (int i = 0; i < 40; ++i)
            model_.appendRow(Row({QString("Device %1").arg(batch * 40 + i), "198.51.100.2", "Hall"}));
        // Settling after every batch lets each one be measured while the earlier rows are already
        // there. A fit that started over at each arrival would push their counts up.
        Settle();
    }
    const QString wide = "Basement, archive, behind the shelves";
    model_.appendRow(Row({"Archive", "198.51.100.5", wide}));
    Settle();
    EXPECT_GT(view_.columnWidth(2), TextWidth(wide));
    EXPECT_GT(view_.columnWidth(2), narrow);
    ASSERT_EQ(model_.rowCount(), 1201);
    std::set<int> again;
    // A row measured once counts one per cell, so 3 here; anything above that means a second
    // measurement.
    for (const auto& [row, count] : model_.measured)
        if (count > model_.columnCount()) again.insert(row);
    // The message is evaluated only when the check fails, so begin() is never dereferenced on an
    // empty set.
    EXPECT_TRUE(again.empty()) << again.size() << " rows measured more than once, the first "
                               << *again.begin();
    // 30 * 40 + 1 rows, far more than the view can show at once, so rows scrolled out of sight
    // must be measured too.
    EXPECT_EQ(model_.measured.size(), 1201u) << "every row is measured";
}

TEST_F(ColumnFitTest, AModelSetOnTheViewLaterIsTheOneMeasured) {
    const QString location = "Second floor, east wing";
    QStandardItemModel before(0, 3);
    before.setHorizontalHeaderLabels({"Name", "Address", "Location"});
    // The fit was attached while the fixture's model was set, so it has to follow the view to this
    // one.
    view_.setModel(&before);
    before.appendRow(Row({"Lobby", "198.51.100.2", location}));
    view_.show();
    Settle();
    EXPECT_GT(view_.columnWidth(2), TextWidth(location));

    const QString longer = "Basement, archive, behind the shelves";
    QStandardItemModel after(0, 3);
    after.setHorizontalHeaderLabels({"Name", "Address", "Location"});
    // This model has a row before the view gets it and receives another afterwards. Each text is
    // longer than the last, so an old width cannot pass for a new fit.
    after.appendRow(Row({"Archive", "198.51.100.5", longer}));
    view_.setModel(&after);
    Settle();
    EXPECT_GT(view_.columnWidth(2), TextWidth(longer));
    const QString longest = longer + ", left";
    after.appendRow(Row({"Archive", "198.51.100.6", longest}));
    Settle();
    EXPECT_GT(view_.columnWidth(2), TextWidth(longest));
    // Both local models die before the fixture's view does, so the view gets its own model back
    // first.
    view_.setModel(&model_);
}

TEST_F(ColumnFitTest, AColumnTheUserSizedIsLeftAlone) {
    model_.appendRow(Row({"Lobby", "198.51.100.2", "Hall"}));
    view_.show();
    Settle();
    // Drags the edge between the first and second headings to the right.
    QHeaderView& header = *view_.horizontalHeader();
    // The last pixel of the first heading, close enough to the border for the header to take the
    // press as a resize and not as a click.
    const int edge = header.sectionViewportPosition(1) - 1;
    const QPoint from(edge, header.height() / 2);
    QTest::mousePress(header.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(header.viewport(), from + QPoint(30, 0));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 0));
    // Without this a drag that missed the border would leave the rest of the test proving nothing.
    ASSERT_FALSE(fit_->fitting()) << "the drag did not size the column";
    const int sized = view_.columnWidth(0);
    const int location = view_.columnWidth(2);

    model_.appendRow(Row({"A name far longer than the column the user gave it", "198.51.100.3",
                          "A location far longer than its column"}));
    Settle();
    EXPECT_EQ(view_.columnWidth(0), sized);
    // The user sized only the first column, yet the third stays as well: one drag ends the fitting
    // for the whole view.
    EXPECT_EQ(view_.columnWidth(2), location);
}

TEST_F(ColumnFitTest, AWidthSetByCodeIsFittedOverAndAClickOnAHeadingChangesNothing) {
    model_.appendRow(Row({"Lobby", "198.51.100.2", "Hall"}));
    view_.show();
    Settle();
    // Only a drag counts as the user's choice. The 10 pixels set here are overwritten by the fit
    // that the next row sets off.
    view_.setColumnWidth(1, 10);
    QHeaderView& header = *view_.horizontalHeader();
    // Ten pixels into the heading is clear of the resize border, so this is a press and release
    // that sizes nothing.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header.sectionViewportPosition(2) + 10, header.height() / 2));
    model_.appendRow(Row({"Annex", "198.51.100.3", "Hall"}));
    Settle();
    EXPECT_TRUE(fit_->fitting());
    EXPECT_GT(view_.columnWidth(1), TextWidth("198.51.100.3"));
}

// The tip fades out some time after it is hidden; a case starts without one.
bool TipGone() {
    QToolTip::hideText();
    // Waits up to 500 * 10 ms, 5 seconds, with events running so the fade can finish. A tip still
    // visible then makes the result false and stops the case.
    for (int i = 0; i < 500 && QToolTip::isVisible(); ++i) QTest::qWait(10);
    return !QToolTip::isVisible();
}

TEST(CutCellTooltips, ACutCellShowsItsWholeTextAndAWholeCellNone) {
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"Name", "Location"});
    QPixmap icon(16, 16);
    icon.fill(Qt::darkCyan);
    const QString name = "Lobby MFP";
    auto* named = new QStandardItem(QIcon(icon), name);
    model.appendRow({named, new QStandardItem("Ground floor")});
    QTableView view;
    view.setModel(&model);
    view.setIconSize(QSize(16, 16));
    view.resize(500, 200);
    ui::ShowCutCellTooltips(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const int text = view.fontMetrics().horizontalAdvance(name);
    struct Case {
        const char* what;
        int column;
        int width;
        bool cut;
    };
    // The icon is 16 pixels wide, so text + 4 would hold the name alone but not the icon and the
    // name. A check that compared only the text's width would miss that cut.
    const Case cases[] = {
        {"room for icon, text and margins", 0, text + 80, false},
        {"room for the text but not for the icon before it", 0, text + 4, true},
        {"half the text", 0, text / 2, true},
        {"a cell without an icon, whole", 1, 200, false},
        {"a cell without an icon, cut", 1, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.setColumnWidth(0, c.column == 0 ? c.width : 60);
        view.setColumnWidth(1, c.column == 1 ? c.width : 60);
        ASSERT_TRUE(TipGone());
        // Taken after both widths are set, since the second column's place depends on the first
        // one's width.
        const QRect cell = view.visualRect(model.index(0, c.column));
        const QPoint at = cell.center();
        // Sending the event directly avoids waiting for the hover delay. It goes to the viewport,
        // where item views receive their tooltip events, with the position in both viewport and
        // screen coordinates.
        QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
        QCoreApplication::processEvents();
        if (c.cut) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), model.index(0, c.column).data().toString());
        } else {
            EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        }
    }
    // The tooltip is shared by the whole application, so it is hidden here and not left to later
    // tests.
    QToolTip::hideText();
}

}  // namespace
