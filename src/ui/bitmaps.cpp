#include "ui/bitmaps.h"

#include <QBitmap>
#include <QString>

// A resource file compiled into a static library registers itself only when
// its initialiser is called; Q_INIT_RESOURCE must be used outside a namespace.
static void InitialiseBitmapResources() {
    Q_INIT_RESOURCE(discovery);
}

namespace ui {

QPixmap LoadBitmap(int id) {
    static const bool initialised = (InitialiseBitmapResources(), true);
    (void)initialised;
    return QPixmap(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

QList<QPixmap> SplitImageStrip(const QPixmap& strip, int width, QColor maskColour) {
    QList<QPixmap> frames;
    if (width < 1 || strip.isNull()) return frames;
    for (int left = 0; left + width <= strip.width(); left += width) {
        QPixmap frame = strip.copy(left, 0, width, strip.height());
        frame.setMask(frame.createMaskFromColor(maskColour, Qt::MaskInColor));
        frames.append(frame);
    }
    return frames;
}

}  // namespace ui
