// The dialogs' bitmaps, compiled in as Qt resources (res/discovery.qrc) under
// ":/bitmaps/<id>.png", and the cutting of an image strip into frames.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>

namespace ui {

// The bitmaps by id. Each is drawn on a colour key that marks its background.
inline constexpr int kSearchAnimationBitmap =
    139;                                        // seven 31x31 frames: found (spare), rest, five of a search
inline constexpr int kDeviceIconsBitmap = 302;  // four 16x16 icons: computer, network, printer, multifunction
inline constexpr int kListDownBitmap = 205;     // 23x15 triangle down: the list is collapsed
inline constexpr int kListUpBitmap = 206;       // 23x16 triangle up: the list is expanded

inline constexpr int kSearchAnimationFrameWidth = 31;
inline constexpr int kDeviceIconWidth = 16;
inline constexpr int kPrinterIconIndex = 2;
inline const QColor kMagentaKey{255, 0, 255};  // 139, 205, 206
inline const QColor kTealKey{0, 128, 128};     // 302

// The bitmap of `id` as drawn, key colour included; a null pixmap for an id
// that has none.
QPixmap LoadBitmap(int id);

// The frames of a horizontal strip, each `width` pixels wide, left to right,
// with every pixel of `maskColour` made transparent. A last frame that would
// be narrower than `width` is left out; a width below 1 gives no frames.
QList<QPixmap> SplitImageStrip(const QPixmap& strip, int width, QColor maskColour);

}  // namespace ui
