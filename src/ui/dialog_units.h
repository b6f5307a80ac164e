// Dialog units: dialog templates give places and sizes in units of the
// dialog font, a quarter of its average character width across and an
// eighth of its height down, so that a dialog grows with the user's font.
#pragma once

#include <QFont>
#include <QRect>

namespace ui {

// The base units of a font in pixels.
struct BaseUnits {
    int x = 0;  // average width of the 52 letters A-Z a-z, rounded
    int y = 0;  // the font's height
    bool operator==(const BaseUnits&) const = default;
};

// The base units that the template layouts given in pixels assume.
inline constexpr BaseUnits kReferenceBaseUnits{6, 13};

BaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units to pixels: x = dlu * baseX / 4,
// y = dlu * baseY / 8, each rounded to the nearest pixel.
QRect DialogUnitsToPixels(const QRect& dialogUnits, const BaseUnits& base);

// A length in pixels of a layout made for kReferenceBaseUnits, scaled to
// `base` across (horizontal) or down.
int ScaleReferencePixelsX(int pixels, const BaseUnits& base);
int ScaleReferencePixelsY(int pixels, const BaseUnits& base);

}  // namespace ui
