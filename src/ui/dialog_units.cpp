/*
 * Turns template places and reference pixel layouts into pixels of the font in use: BaseUnitsOf
 * measures the font and the other functions scale by its result.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace ui {

namespace {

// a * b / c rounded half away from zero, as MulDiv does.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    // Integer division truncates toward zero, hence half is added or subtracted by sign: 7 * 6 / 4
    // gives 44 / 4 = 11, and -7 gives -11.
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The width of the 52 letters over 52, rounded: (width / 26 + 1) / 2.
    const int width = metrics.horizontalAdvance(kLetters);
    // A width of 338 gives 13, then 14 / 2 = 7.
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const QRect& dialogUnits, const BaseUnits& base) {
    return {MulDiv(dialogUnits.x(), base.x, 4), MulDiv(dialogUnits.y(), base.y, 8),
            MulDiv(dialogUnits.width(), base.x, 4), MulDiv(dialogUnits.height(), base.y, 8)};
}

int ScaleReferencePixelsX(int pixels, const BaseUnits& base) {
    return MulDiv(pixels, base.x, kReferenceBaseUnits.x);
}

int ScaleReferencePixelsY(int pixels, const BaseUnits& base) {
    return MulDiv(pixels, base.y, kReferenceBaseUnits.y);
}

}  // namespace ui
