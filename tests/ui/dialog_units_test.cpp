// Dialog units to pixels, and the base units of a font.
#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <cstdlib>

namespace {

// Horizontal values scale by base.x / 4 and vertical ones by base.y / 8. In the first row 332 * 6
// / 4 = 498, and 295 * 13 / 8 = 479.375 gives 479.
TEST(DialogUnits, PlacesScaleByTheBaseUnitsAndRound) {
    struct Row {
        QRect dialogUnits;
        ui::BaseUnits base;
        QRect pixels;
    };
    const Row rows[] = {
        // The discovery dialog's size at the reference base units.
        {{0, 0, 332, 295}, {6, 13}, {0, 0, 498, 479}},
        {{236, 198, 90, 13}, {6, 13}, {354, 322, 135, 21}},
        // 7 * 7 / 4 = 12.25 and 1 * 15 / 8 = 1.875: to the nearest pixel.
        {{7, 1, 7, 1}, {7, 15}, {12, 2, 12, 2}},
        // Halves round up: 2 * 6 / 4 = 3, 1 * 12 / 8 = 1.5.
        {{1, 1, 2, 1}, {6, 12}, {2, 2, 3, 2}},
        {{0, 0, 0, 0}, {9, 20}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ui::DialogUnitsToPixels(row.dialogUnits, row.base), row.pixels)
            << row.dialogUnits.x() << "," << row.dialogUnits.y() << " " << row.base.x << "x" << row.base.y;
    }
}

// The reference is 6 x 13, which leaves lengths unchanged. Otherwise each axis scales by its own
// ratio: 300 * 9 / 6 = 450 and 26 * 20 / 13 = 40.
TEST(DialogUnits, ReferenceLayoutsScaleToTheActualFont) {
    EXPECT_EQ(ui::ScaleReferencePixelsX(300, {6, 13}), 300);
    EXPECT_EQ(ui::ScaleReferencePixelsY(300, {6, 13}), 300);
    EXPECT_EQ(ui::ScaleReferencePixelsX(300, {9, 13}), 450);
    EXPECT_EQ(ui::ScaleReferencePixelsY(26, {6, 20}), 40);
}

TEST(DialogUnits, BaseUnitsAreTheAverageLetterWidthAndTheFontHeight) {
    for (const int points : {8, 12, 20}) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        const ui::BaseUnits base = ui::BaseUnitsOf(font);
        EXPECT_EQ(base.y, metrics.height()) << points;
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // 26 is half a pixel for each of the 52 letters, so base.x must be the average rounded to
        // the nearest pixel. For 340 pixels of letters 7 passes, 364 being 24 away, and 6 fails,
        // 312 being 28 away.
        EXPECT_LE(std::abs(base.x * 52 - letters), 26) << points << " pt: " << base.x << " from " << letters;
    }
}

}  // namespace
