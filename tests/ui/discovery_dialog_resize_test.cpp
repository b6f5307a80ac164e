// The discovery dialog at the size the user gives it: the list grows with
// the window, the buttons keep their distances to its edges, the animation
// follows its mark, the window is no smaller than its template, and the
// list's columns show long locations and IPv6 addresses whole within the
// list's width.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "discovery_dialog_fixture.h"
#include "ui/bitmaps.h"
#include "ui/dialog_units.h"
#include "ui/discovery_dialog_template.h"
#include "wide_device_rows.h"

namespace {

using namespace ui::discovery_ids;
using sample::DialogTest;
using sample::DrivenDialog;
using sample::RunWithSteps;

// qobject_cast yields null for a widget of another class, so the control under kDeviceList has to
// be a QTableView or derived from it for this reference to be valid.
QTableView& DeviceList(ui::Dialog& dialog) {
    return *qobject_cast<QTableView*>(dialog.Control(kDeviceList));
}

// Lets the posted work of the list (its column sizing) run.
void Settle() {
    // One pass handles the events that are pending, and their handlers may post more. Ten passes
    // let a short chain of such work finish without waiting on the clock.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// Goes through the same begin and end calls as a run, but no search is started. The events are
// settled before returning, so callers measure columns that have already been sized.
void ListRows(DrivenDialog& dialog, const std::vector<discovery::DiscoveredDevice>& rows) {
    dialog.BeginDiscoveryUi();
    for (const discovery::DiscoveredDevice& row : rows) dialog.Add(row);
    dialog.EndDiscoveryUi();
    Settle();
}

// Qt holds a resize to the widget's minimum size, so the size asked for is not always the size
// reached. Callers compare dialog.size() afterwards.
void ResizeTo(QWidget& dialog, QSize size) {
    dialog.resize(size);
    Settle();
}

// How many of the frame's opaque pixels the window does not show at `at`.
int Unpainted(const QImage& window, const QPixmap& frame, QPoint at) {
    // Frame and window are both brought to ARGB32, so that equal colours compare as equal pixel
    // values.
    const QImage picture = frame.toImage().convertToFormat(QImage::Format_ARGB32);
    int wrong = 0;
    // Pixels that are not fully opaque are left out, because the dialog's background shows through
    // them and their colour in the window is not the frame's. A result of 0 means the frame is
    // drawn with its top left corner exactly at `at`.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255 && window.pixel(at + QPoint(x, y)) != picture.pixel(x, y))
                ++wrong;
    return wrong;
}

TEST_F(DialogTest, TheListGrowsWithTheWindowAndTheButtonsKeepTheirDistancesToItsEdges) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        ListRows(dialog, sample::DualStackRows());
        // The template gives its size in dialog units. It is converted with the dialog's own base,
        // so the expected pixels follow the base the dialog was laid out with.
        const QSize templateSize =
            ui::DialogUnitsToPixels(QRect(QPoint(0, 0), ui::DiscoveryDialogTemplate().size), dialog.base())
                .size();
        ASSERT_EQ(dialog.size(), templateSize);
        struct Placed {
            int id;
            QRect place;
        };
        // Geometry at the template size, the reference for both resizes below. Later lines reach
        // into it by position: entry 0 is the device list and entry 7 the status text, so the
        // order of the ids has to stay.
        std::vector<Placed> before;
        for (const int id : {kDeviceList, kStartStop, kAdvanced, kManualSelection, kOk, kCancel, kHelp,
                             kStatus, kAnimationMark, kLink, kInformationCaption})
            before.push_back({id, dialog.ControlGeometry(id)});

        // Integer factors of 1.6 and 1.3. A template of 400 by 250 pixels would become 640 by 325,
        // giving dx = 240 and dy = 75. The two differ, so a mix-up of the directions shows.
        const QSize larger(templateSize.width() * 16 / 10, templateSize.height() * 13 / 10);
        ResizeTo(dialog, larger);
        ASSERT_EQ(dialog.size(), larger) << "the window cannot be made larger";
        const int dx = larger.width() - templateSize.width();
        const int dy = larger.height() - templateSize.height();
        for (const Placed& placed : before) {
            SCOPED_TRACE(placed.id);
            const QRect now = dialog.ControlGeometry(placed.id);
            if (placed.id == kDeviceList) {
                // Only the right and bottom edges move. The list's top left corner stays where it
                // was.
                EXPECT_EQ(now, placed.place.adjusted(0, 0, dx, dy)) << "the list grows with the window";
                continue;
            }
            EXPECT_EQ(now.top(), placed.place.top() + dy) << "the distance to the bottom edge";
            // The buttons hang on the right edge and move by dx. The status text, the animation,
            // the link and the caption hang on the left edge and keep their x position.
            const bool right = placed.id != kStatus && placed.id != kAnimationMark && placed.id != kLink &&
                               placed.id != kInformationCaption;
            EXPECT_EQ(now.left(), placed.place.left() + (right ? dx : 0));
            // The status text is the one control here that changes its size, so its width is
            // compared separately after the loop.
            if (placed.id != kStatus) {
                EXPECT_EQ(now.size(), placed.place.size());
            }
        }
        // The status text takes the room the buttons leave, and stays clear of them.
        EXPECT_EQ(dialog.ControlGeometry(kStatus).width(), before[7].place.width() + dx);
        // QRect::right() is the last column inside the rectangle, so a strict comparison means the
        // two controls share no pixel column.
        EXPECT_LT(dialog.ControlGeometry(kStatus).right(), dialog.ControlGeometry(kStartStop).left());

        // The resting frame of the animation is painted at its mark.
        const QList<QPixmap> frames =
            ui::SplitImageStrip(ui::LoadBitmap(ui::kSearchAnimationBitmap), 31, QColor(255, 0, 255));
        // Frames are indexed from 0, so the strip needs more frames than the current index.
        // Stopping here keeps the access below within the list.
        ASSERT_GT(frames.size(), dialog.animationFrame());
        const QImage window = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(Unpainted(window, frames[dialog.animationFrame()],
                            dialog.ControlGeometry(kAnimationMark).topLeft()),
                  0);

        // No smaller than the template; back at it, everything is in its place again.
        EXPECT_EQ(dialog.minimumSize(), templateSize);
        // Asks for half the template size on purpose. The minimum size stops the shrinking, and
        // the window lands exactly on the template again.
        ResizeTo(dialog, templateSize / 2);
        EXPECT_EQ(dialog.size(), templateSize);
        for (const Placed& placed : before) {
            if (placed.id != kStatus) {
                EXPECT_EQ(dialog.ControlGeometry(placed.id).topLeft(), placed.place.topLeft()) << placed.id;
            }
        }
        EXPECT_EQ(dialog.ControlGeometry(kDeviceList), before[0].place);
    });
}

// The width a cell's contents need at least: its text and its icon.
int ContentsWidth(const QTableView& list, const QModelIndex& index) {
    // The icon counts with the size the view draws icons at. Margins are not included, so the sum
    // is a lower bound.
    const int icon = index.data(Qt::DecorationRole).isValid() ? list.iconSize().width() : 0;
    return list.fontMetrics().horizontalAdvance(index.data().toString()) + icon;
}

// Every column lies within the list's visible width and shows its heading
// whole. Returns the cells that are cut.
std::vector<QModelIndex> CutCells(const QTableView& list) {
    const QAbstractItemModel& model = *list.model();
    const int columns = model.columnCount();
    // These checks are EXPECT and not ASSERT because GoogleTest's fatal assertions return without
    // a value, which a function with a result cannot do.
    EXPECT_EQ(columns, 5);
    const QHeaderView& header = *list.horizontalHeader();
    // Start plus size is the first pixel after the last column. With a viewport 500 wide, a column
    // starting at 400 may be at most 100 wide.
    EXPECT_LE(header.sectionViewportPosition(columns - 1) + header.sectionSize(columns - 1),
              list.viewport()->width())
        << "the last column ends within the list";
    std::vector<QModelIndex> cut;
    for (int column = 0; column < columns; ++column) {
        const QString heading = model.headerData(column, Qt::Horizontal).toString();
        EXPECT_GE(header.sectionSize(column), header.fontMetrics().horizontalAdvance(heading))
            << heading.toStdString();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, column);
            // A text of 90 pixels with an icon of 16 needs 106, so in a column of 100 the cell
            // counts as cut.
            if (list.visualRect(index).width() < ContentsWidth(list, index)) cut.push_back(index);
        }
    }
    return cut;
}

// Quotes each text, so that blanks at its ends can be seen in a failure message.
std::string Texts(const std::vector<QModelIndex>& cells) {
    std::string texts;
    for (const QModelIndex& cell : cells) texts += " '" + cell.data().toString().toStdString() + "'";
    return texts;
}

TEST_F(DialogTest, LocationsAndBothAddressesOfADualStackDeviceShowWholeAtTheTemplateSize) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        ListRows(dialog, sample::DualStackRows());
        QTableView& list = DeviceList(dialog);
        // Without this check a list that lost rows could pass, as only cells that exist are
        // examined for being cut.
        ASSERT_EQ(list.model()->rowCount(), static_cast<int>(sample::DualStackRows().size()));
        const std::vector<QModelIndex> cut = CutCells(list);
        EXPECT_TRUE(cut.empty()) << "cut:" << Texts(cut);
    });
}

TEST_F(DialogTest, RowsWiderThanTheListFillItsWidthTheirCutCellsTellTheirTextAndShowWholeInALargerWindow) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        std::vector<discovery::DiscoveredDevice> rows = sample::DualStackRows();
        // This row has to be too wide for the template's list and still fit at 1.6 times the
        // window's width. The test depends on both.
        rows.push_back(sample::kWideRow);
        ListRows(dialog, rows);
        QTableView& list = DeviceList(dialog);
        const QHeaderView& header = *list.horizontalHeader();
        const std::vector<QModelIndex> cut = CutCells(list);
        ASSERT_FALSE(cut.empty()) << "the wide row fits the template's list: make it wider";
        // Column 4 is the last of the five. CutCells accepts a gap after it, but here a gap would
        // be room that a cut cell could have used.
        EXPECT_EQ(header.sectionViewportPosition(4) + header.sectionSize(4), list.viewport()->width())
            << "while a cell is cut, the columns take the whole width";
        for (const QModelIndex& cell : cut) {
            SCOPED_TRACE(cell.data().toString().toStdString());
            // Brings the cell into the viewport first, since the point taken from visualRect must
            // lie on a visible part of the list.
            list.scrollTo(cell);
            const QPoint at = list.visualRect(cell).center();
            // The help event is sent directly instead of hovering. sendEvent returns after it has
            // been handled, so the tooltip can be checked on the next line.
            QHelpEvent event(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(list.viewport(), &event);
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), cell.data().toString());
        }
        QToolTip::hideText();

        ResizeTo(dialog, QSize(dialog.width() * 16 / 10, dialog.height() * 13 / 10));
        const std::vector<QModelIndex> larger = CutCells(list);
        EXPECT_TRUE(larger.empty()) << "cut:" << Texts(larger);
    });
}

}  // namespace
