// Draws the dialogs' bitmaps and writes them as PNG files into a folder:
//   draw_bitmaps res/
// and the desktop entry's icon into its icons/ folder.
// Each picture is drawn antialiased on a transparent canvas, then put on its
// colour key: a pixel at least half covered takes its colour blended over
// the background the bitmap is shown on, any other pixel is exactly the key.
// The key therefore never bleeds into the picture, and the edges look smooth
// on that background.
#include <stdlib.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kMagentaKey(255, 0, 255);
const QColor kTealKey(0, 128, 128);
const QColor kDialogFace(240, 240, 240);      // the background of the animation and the arrow buttons
const QColor kListBackground(255, 255, 255);  // the background of the device list's rows

using Drawing = std::function<void(QPainter&)>;

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void Draw(QImage& canvas, const QRect& frame, const Drawing& drawing) {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(frame);
    painter.translate(frame.topLeft());
    drawing(painter);
}

QImage OnColourKey(const QImage& drawing, const QColor& key, const QColor& background) {
    QImage keyed(drawing.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawing.height(); ++y) {
        for (int x = 0; x < drawing.width(); ++x) {
            const QRgb pixel = drawing.pixel(x, y);
            const int alpha = qAlpha(pixel);
            if (alpha < 128) {
                keyed.setPixel(x, y, key.rgb());
                continue;
            }
            const auto blend = [&](int colour, int under) {
                return (colour * alpha + under * (255 - alpha) + 127) / 255;
            };
            QRgb colour = qRgb(blend(qRed(pixel), background.red()), blend(qGreen(pixel), background.green()),
                               blend(qBlue(pixel), background.blue()));
            // A picture pixel may never read as the key.
            if (colour == key.rgb()) colour = qRgb(qRed(colour), qGreen(colour), qBlue(colour) ^ 1);
            keyed.setPixel(x, y, colour);
        }
    }
    return keyed;
}

QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QPen Line(const QColor& colour, qreal width = 1.0) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// --- 139: the search animation, seven 31x31 frames ---------------------------

const QColor kOutline(72, 80, 89);
const QColor kPaperLine(150, 160, 172);
const QColor kWaveBright(25, 110, 220);
const QColor kWaveDim(150, 190, 238);

// The device every frame shows: a printer seen from the front, the top of a
// sheet showing behind it and a printed sheet in front. The space above it
// shows what the search is doing.
void DrawDevice(QPainter& painter) {
    // The sheet behind.
    painter.setPen(Line(kOutline));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(9.5, 11.5, 12, 4));

    // The body, lit from above, with a lighter top face.
    painter.setBrush(Vertical(14, 25, QColor(246, 247, 249), QColor(168, 176, 186)));
    painter.drawRoundedRect(QRectF(2.5, 14.5, 26, 10), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(252, 252, 253));
    painter.drawRect(QRectF(4, 15.5, 23, 1.5));
    // The output slot and the power light.
    painter.setBrush(QColor(58, 64, 70));
    painter.drawRect(QRectF(5, 20, 21, 1.5));
    painter.setBrush(QColor(40, 190, 60));
    painter.drawRect(QRectF(24, 17.5, 2, 1.5));

    // The printed sheet.
    painter.setPen(Line(kOutline));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(8.5, 21.5, 14, 8));
    painter.setPen(Line(kPaperLine));
    for (const qreal y : {24.5, 26.5}) painter.drawLine(QPointF(10.5, y), QPointF(20.5, y));
}

// The signal spreads upwards from the top of the device, as waves.
const QPointF kSignalSource(15.5, 12.0);
const qreal kWaveRadii[] = {4.0, 7.0, 10.0};

void DrawWave(QPainter& painter, qreal radius, const QColor& colour) {
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(kSignalSource.x() - radius, kSignalSource.y() - radius, 2 * radius, 2 * radius);
    painter.drawArc(circle, 35 * 16, 110 * 16);
}

// Search frame `step` (0 to 4): a wave rises from the device, travels
// outwards with the wave before it fading behind it, and fades at the edge.
void DrawSearchStep(QPainter& painter, int step) {
    DrawDevice(painter);
    struct Lit {
        int wave;
        bool bright;
    };
    static const std::vector<Lit> kSteps[] = {
        {{0, false}}, {{0, true}}, {{0, false}, {1, true}}, {{1, false}, {2, true}}, {{2, false}},
    };
    for (const Lit& lit : kSteps[step]) {
        DrawWave(painter, kWaveRadii[lit.wave], lit.bright ? kWaveBright : kWaveDim);
    }
}

// The resting frame: a magnifying glass lies on the device, idle.
void DrawResting(QPainter& painter) {
    DrawDevice(painter);
    const QPointF lens(13.5, 6.0);
    // The handle, down to the right.
    painter.setPen(QPen(QColor(60, 52, 46), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(17.5, 10.0), QPointF(20.5, 13.0));
    // The glass with a glint, and its rim.
    QRadialGradient glass(lens + QPointF(-1.5, -1.5), 5.5);
    glass.setColorAt(0, QColor(250, 253, 255));
    glass.setColorAt(1, QColor(178, 212, 245));
    painter.setBrush(glass);
    painter.setPen(QPen(QColor(70, 84, 100), 1.6));
    painter.drawEllipse(lens, 4.5, 4.5);
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(lens.x() - 2.8, lens.y() - 2.8, 5.6, 5.6), 100 * 16, 60 * 16);
}

// The spare frame: the device found, a green check above it.
void DrawFound(QPainter& painter) {
    DrawDevice(painter);
    const QPointF badge(15.5, 6.0);
    painter.setPen(QPen(QColor(30, 120, 40), 1.0));
    painter.setBrush(Vertical(1, 11, QColor(110, 205, 100), QColor(45, 150, 55)));
    painter.drawEllipse(badge, 5.0, 5.0);
    QPainterPath check;
    check.moveTo(badge + QPointF(-2.6, 0.1));
    check.lineTo(badge + QPointF(-0.7, 2.0));
    check.lineTo(badge + QPointF(2.6, -2.0));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}

QImage SearchAnimation() {
    constexpr int kFrame = 31;
    QImage canvas = Canvas(7 * kFrame, kFrame);
    const auto frame = [](int index) { return QRect(index * kFrame, 0, kFrame, kFrame); };
    // The dialog draws image 1 at rest and images 2 to 6 while it searches;
    // image 0 is the spare.
    Draw(canvas, frame(0), DrawFound);
    Draw(canvas, frame(1), DrawResting);
    for (int step = 0; step < 5; ++step) {
        Draw(canvas, frame(2 + step), [step](QPainter& painter) { DrawSearchStep(painter, step); });
    }
    return OnColourKey(canvas, kMagentaKey, kDialogFace);
}

// --- 302: the device list's row icons, four of 16x16 -------------------------

const QColor kIconOutline(66, 74, 84);

void DrawComputer(QPainter& painter) {
    // The monitor and its screen.
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Vertical(1, 12, QColor(120, 130, 142), QColor(80, 88, 98)));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 10), 1, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Vertical(3, 10, QColor(110, 180, 255), QColor(30, 100, 205)));
    painter.drawRect(QRectF(3, 3, 10, 7));
    painter.setBrush(QColor(255, 255, 255, 70));
    QPainterPath glare;
    glare.moveTo(3, 3);
    glare.lineTo(10, 3);
    glare.lineTo(3, 8);
    glare.closeSubpath();
    painter.drawPath(glare);
    // The stand.
    painter.setBrush(QColor(110, 118, 128));
    painter.drawRect(QRectF(7, 12, 2, 1.5));
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Vertical(13, 15, QColor(200, 205, 211), QColor(150, 157, 165)));
    painter.drawRect(QRectF(3.5, 13.5, 9, 2));
}

void DrawNetwork(QPainter& painter) {
    const QPointF centre(8, 8);
    QRadialGradient sea(centre + QPointF(-2, -2.5), 8);
    sea.setColorAt(0, QColor(120, 190, 255));
    sea.setColorAt(1, QColor(25, 95, 195));
    painter.setPen(Line(QColor(25, 70, 140)));
    painter.setBrush(sea);
    painter.drawEllipse(centre, 6.5, 6.5);
    // Meridians and parallels.
    painter.setPen(QPen(QColor(225, 240, 255, 210), 0.9));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 2.8, 6.5);
    painter.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    painter.setPen(QPen(QColor(225, 240, 255, 120), 0.9));
    painter.drawLine(QPointF(2.6, 4.8), QPointF(13.4, 4.8));
    painter.drawLine(QPointF(2.6, 11.2), QPointF(13.4, 11.2));
}

// A printer: input sheet, body and printed sheet.
void DrawPrinter(QPainter& painter) {
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 1.5, 7, 5));
    painter.setBrush(Vertical(6, 12, QColor(244, 245, 247), QColor(165, 173, 183)));
    painter.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(50, 56, 62));
    painter.drawRect(QRectF(3, 10, 10, 1));
    painter.setBrush(QColor(40, 190, 60));
    painter.drawRect(QRectF(12, 8, 1, 1));
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 10.5, 7, 4));
    painter.setPen(Line(kPaperLine));
    painter.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
}

// A multifunction device: a scanner lid over a taller body with a control
// panel, and the printed sheet.
void DrawMultifunction(QPainter& painter) {
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Vertical(1, 4, QColor(150, 158, 168), QColor(95, 104, 114)));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 3), 1, 1);
    painter.setBrush(Vertical(4, 13, QColor(244, 245, 247), QColor(165, 173, 183)));
    painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1, 1);
    painter.setPen(Qt::NoPen);
    // The control panel's display and the power light.
    painter.setBrush(QColor(45, 120, 215));
    painter.drawRect(QRectF(9, 6, 4, 2));
    painter.setBrush(QColor(40, 190, 60));
    painter.drawRect(QRectF(3, 6, 1, 1));
    painter.setBrush(QColor(50, 56, 62));
    painter.drawRect(QRectF(3, 10, 10, 1));
    painter.setPen(Line(kIconOutline));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 10.5, 7, 4));
    painter.setPen(Line(kPaperLine));
    painter.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
}

QImage DeviceIcons() {
    constexpr int kIcon = 16;
    QImage canvas = Canvas(4 * kIcon, kIcon);
    const Drawing icons[] = {DrawComputer, DrawNetwork, DrawPrinter, DrawMultifunction};
    for (int index = 0; index < 4; ++index) Draw(canvas, QRect(index * kIcon, 0, kIcon, kIcon), icons[index]);
    return OnColourKey(canvas, kTealKey, kListBackground);
}

// --- 205 and 206: the family list's arrows --------------------------------
// A black triangle on the button's face: pointing down (23x15) while the list
// is collapsed, up (23x16) while it is expanded.

QImage Triangle(bool pointsDown) {
    const int height = pointsDown ? 15 : 16;
    QImage canvas = Canvas(23, height);
    Draw(canvas, QRect(0, 0, 23, height), [pointsDown, height](QPainter& painter) {
        const qreal middle = height / 2.0;
        QPolygonF triangle;
        if (pointsDown)
            triangle << QPointF(7, middle - 2.5) << QPointF(16, middle - 2.5) << QPointF(11.5, middle + 2.5);
        else
            triangle << QPointF(7, middle + 2.5) << QPointF(16, middle + 2.5) << QPointF(11.5, middle - 2.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(triangle);
    });
    return OnColourKey(canvas, kMagentaKey, kDialogFace);
}

// --- the desktop entry's icon --------------------------------------------
// The animation's resting frame (the device with the magnifying glass) drawn
// at the icon's size on a transparent background: an icon has no colour key,
// its edges blend with whatever the desktop shows behind it.

QImage ApplicationIcon(int size) {
    constexpr qreal kFrame = 31.0;
    QImage canvas = Canvas(size, size);
    Draw(canvas, QRect(0, 0, size, size), [size](QPainter& painter) {
        painter.scale(size / kFrame, size / kFrame);
        DrawResting(painter);
    });
    return canvas;
}

bool Write(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_bitmaps: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_bitmaps FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "draw_bitmaps: no folder %s\n", argv[1]);
        return 1;
    }
    const bool written =
        Write(SearchAnimation(), folder, QStringLiteral("139.png")) &&
        Write(DeviceIcons(), folder, QStringLiteral("302.png")) &&
        Write(Triangle(true), folder, QStringLiteral("205.png")) &&
        Write(Triangle(false), folder, QStringLiteral("206.png")) && folder.mkpath(QStringLiteral("icons")) &&
        Write(ApplicationIcon(48), folder, QStringLiteral("icons/ambrel-discovery-48.png")) &&
        Write(ApplicationIcon(128), folder, QStringLiteral("icons/ambrel-discovery-128.png"));
    return written ? 0 : 1;
}
