// The bitmaps compiled into the library and the cutting of image strips.
#include "ui/bitmaps.h"

#include <gtest/gtest.h>

#include <QImage>
#include <utility>
#include <vector>

namespace {

// Checks the compiled-in bitmaps against a table of their sizes, frame widths and key colors, and
// checks the function that cuts a strip into frames and turns the key color transparent. Two tests
// walk the table, comparing whole bitmaps with the frames cut from them, and two more look at what
// the search frames and the list arrows show. The last test cuts a small strip made in code, so it
// does not depend on the stored pictures.
struct BitmapRow {
    int id;
    QSize size;
    int frameWidth;
    QColor key;
    int minPicturePixels;  // of each frame: a picture, not a stray dot
};

// The search strip is 7 * 31 = 217 pixels wide and so holds seven frames, the icon strip 4 * 16 =
// 64 and so four. A fifth of each frame must be picture: 31 * 31 / 5 = 192 pixels and 16 * 16 / 5
// = 51, both rounded down.
const BitmapRow kBitmaps[] = {
    {ui::kSearchAnimationBitmap, {7 * 31, 31}, ui::kSearchAnimationFrameWidth, ui::kMagentaKey, 31 * 31 / 5},
    {ui::kDeviceIconsBitmap, {4 * 16, 16}, ui::kDeviceIconWidth, ui::kTealKey, 16 * 16 / 5},
    // A small triangle on the button's face.
    {ui::kListDownBitmap, {23, 15}, 23, ui::kMagentaKey, 20},
    {ui::kListUpBitmap, {23, 16}, 23, ui::kMagentaKey, 20},
};

// Only red, green and blue are compared. The top byte is alpha, which can differ between the
// image's format and the key, so it is masked off on both sides.
bool IsKey(QRgb pixel, const QColor& key) {
    return (pixel & 0xFFFFFF) == (key.rgb() & 0xFFFFFF);
}

TEST(Bitmaps, EachBitmapHasItsSizeAndFrames) {
    for (const BitmapRow& row : kBitmaps) {
        const QPixmap bitmap = ui::LoadBitmap(row.id);
        ASSERT_FALSE(bitmap.isNull()) << row.id;
        EXPECT_EQ(bitmap.size(), row.size) << row.id;
        const QList<QPixmap> frames = ui::SplitImageStrip(bitmap, row.frameWidth, row.key);
        EXPECT_EQ(frames.size(), row.size.width() / row.frameWidth) << row.id;
        for (const QPixmap& frame : frames) EXPECT_EQ(frame.size(), QSize(row.frameWidth, row.size.height()));
    }
    // An id that names no bitmap gives a null pixmap, which callers can test for.
    EXPECT_TRUE(ui::LoadBitmap(1).isNull());
}

TEST(Bitmaps, TheKeyIsTheBackgroundAndOnlyTheKeyBecomesTransparent) {
    for (const BitmapRow& row : kBitmaps) {
        // The uncut bitmap is the reference: it still has the key color where the frames have
        // become transparent.
        const QImage drawn = ui::LoadBitmap(row.id).toImage();
        const QList<QPixmap> frames = ui::SplitImageStrip(ui::LoadBitmap(row.id), row.frameWidth, row.key);
        for (int index = 0; index < frames.size(); ++index) {
            const QImage frame = frames[index].toImage().convertToFormat(QImage::Format_ARGB32);
            int keyPixels = 0;
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    // Maps a frame's pixel back to the strip: column 5 of frame 2 in the search
                    // strip is 2 * 31 + 5 = 67.
                    const QRgb original = drawn.pixel(index * row.frameWidth + x, y);
                    const bool key = IsKey(original, row.key);
                    keyPixels += key;
                    // Works both ways: a key pixel must be fully transparent and any other fully
                    // opaque, so neither leftover background nor a hole in the picture gets
                    // through. The first wrong pixel ends the test.
                    ASSERT_EQ(qAlpha(frame.pixel(x, y)), key ? 0 : 255)
                        << row.id << " frame " << index << " at " << x << "," << y;
                }
            }
            // A picture on its background: the corners are background, and
            // there is a picture.
            EXPECT_TRUE(IsKey(drawn.pixel(index * row.frameWidth, 0), row.key))
                << row.id << " frame " << index;
            EXPECT_GT(keyPixels, 0) << row.id << " frame " << index;
            // What is not key is picture. A search frame has 961 pixels and needs 192 of picture,
            // so at most 769 may be key.
            EXPECT_GE(frame.width() * frame.height() - keyPixels, row.minPicturePixels)
                << row.id << " frame " << index;
        }
    }
}

// Image 1 rests, images 2 to 6 turn while a run goes, image 0 is the spare.
TEST(Bitmaps, TheSearchFramesDifferFromEachOtherAndFromTheRestingFrame) {
    const QList<QPixmap> frames = ui::SplitImageStrip(ui::LoadBitmap(ui::kSearchAnimationBitmap),
                                                      ui::kSearchAnimationFrameWidth, ui::kMagentaKey);
    ASSERT_EQ(frames.size(), 7);
    // Compares each pair of images 1 to 6 once, 15 pairs in all; two equal images would make the
    // animation seem to stand still. The spare is compared with image 1 only.
    for (int first = 1; first <= 6; ++first) {
        for (int second = first + 1; second <= 6; ++second) {
            EXPECT_NE(frames[first].toImage(), frames[second].toImage()) << first << " and " << second;
        }
    }
    EXPECT_NE(frames[0].toImage(), frames[1].toImage());
}

TEST(Bitmaps, TheListArrowsPointDownAndUp) {
    // A triangle is widest at its base: the first and last rows of the
    // picture tell which way it points.
    const auto endWidths = [](int id) {
        const QImage arrow = ui::LoadBitmap(id).toImage();
        std::vector<int> widths;
        for (int y = 0; y < arrow.height(); ++y) {
            int width = 0;
            for (int x = 0; x < arrow.width(); ++x) width += !IsKey(arrow.pixel(x, y), ui::kMagentaKey);
            if (width > 0) widths.push_back(width);
        }
        return std::pair{widths.front(), widths.back()};
    };
    const auto [downTop, downBottom] = endWidths(ui::kListDownBitmap);
    const auto [upTop, upBottom] = endWidths(ui::kListUpBitmap);
    EXPECT_GT(downTop, downBottom);
    EXPECT_GT(upBottom, upTop);
}

TEST(SplitImageStrip, FramesAreCutLeftToRightWithTheKeyMadeTransparent) {
    // Two whole frames of three pixels and a last column too narrow for one.
    QImage strip(7, 2, QImage::Format_RGB32);
    strip.fill(QColor(0, 128, 128));
    // Each frame gets one marked pixel: column 1 is column 1 of the first frame, column 4 is 4 - 3
    // = 1 of the second. Column 6 lies past both frames and must appear in neither.
    strip.setPixel(1, 0, qRgb(200, 10, 10));
    strip.setPixel(4, 1, qRgb(10, 200, 10));
    strip.setPixel(6, 0, qRgb(10, 10, 200));
    const QList<QPixmap> frames = ui::SplitImageStrip(QPixmap::fromImage(strip), 3, QColor(0, 128, 128));
    ASSERT_EQ(frames.size(), 2);
    const QImage first = frames[0].toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage second = frames[1].toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(first.pixel(1, 0), qRgba(200, 10, 10, 255));
    EXPECT_EQ(second.pixel(1, 1), qRgba(10, 200, 10, 255));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(second.pixel(1, 0)), 0);

    // No frame can be cut with a width of 0, with a width of 8 from a strip of 7, or from a null
    // pixmap. Each gives an empty list.
    EXPECT_TRUE(ui::SplitImageStrip(QPixmap::fromImage(strip), 0, Qt::black).isEmpty());
    EXPECT_TRUE(ui::SplitImageStrip(QPixmap::fromImage(strip), 8, Qt::black).isEmpty());
    EXPECT_TRUE(ui::SplitImageStrip(QPixmap(), 3, Qt::black).isEmpty());
}

}  // namespace
