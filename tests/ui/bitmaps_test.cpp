// The bitmaps compiled into the library and the cutting of image strips.
#include "ui/bitmaps.h"

#include <gtest/gtest.h>

#include <QImage>
#include <utility>
#include <vector>

namespace {

struct BitmapRow {
    int id;
    QSize size;
    int frameWidth;
    QColor key;
};

const BitmapRow kBitmaps[] = {
    {ui::kSearchAnimationBitmap, {7 * 31, 31}, ui::kSearchAnimationFrameWidth, ui::kMagentaKey},
    {ui::kDeviceIconsBitmap, {4 * 16, 16}, ui::kDeviceIconWidth, ui::kTealKey},
    {ui::kMoveRightBitmap, {16, 16}, 16, ui::kMagentaKey},
    {ui::kMoveLeftBitmap, {16, 16}, 16, ui::kMagentaKey},
};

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
    EXPECT_TRUE(ui::LoadBitmap(1).isNull());
}

TEST(Bitmaps, TheKeyIsTheBackgroundAndOnlyTheKeyBecomesTransparent) {
    for (const BitmapRow& row : kBitmaps) {
        const QImage drawn = ui::LoadBitmap(row.id).toImage();
        const QList<QPixmap> frames = ui::SplitImageStrip(ui::LoadBitmap(row.id), row.frameWidth, row.key);
        for (int index = 0; index < frames.size(); ++index) {
            const QImage frame = frames[index].toImage().convertToFormat(QImage::Format_ARGB32);
            int keyPixels = 0;
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    const QRgb original = drawn.pixel(index * row.frameWidth + x, y);
                    const bool key = IsKey(original, row.key);
                    keyPixels += key;
                    ASSERT_EQ(qAlpha(frame.pixel(x, y)), key ? 0 : 255)
                        << row.id << " frame " << index << " at " << x << "," << y;
                }
            }
            // A picture on its background: the corners are background, and
            // there is a picture.
            EXPECT_TRUE(IsKey(drawn.pixel(index * row.frameWidth, 0), row.key))
                << row.id << " frame " << index;
            EXPECT_GT(keyPixels, 0) << row.id << " frame " << index;
            EXPECT_LT(keyPixels, frame.width() * frame.height() * 4 / 5) << row.id << " frame " << index;
        }
    }
}

// Image 1 rests, images 2 to 6 turn while a run goes, image 0 is the spare.
TEST(Bitmaps, TheSearchFramesDifferFromEachOtherAndFromTheRestingFrame) {
    const QList<QPixmap> frames = ui::SplitImageStrip(ui::LoadBitmap(ui::kSearchAnimationBitmap),
                                                      ui::kSearchAnimationFrameWidth, ui::kMagentaKey);
    ASSERT_EQ(frames.size(), 7);
    for (int first = 1; first <= 6; ++first) {
        for (int second = first + 1; second <= 6; ++second) {
            EXPECT_NE(frames[first].toImage(), frames[second].toImage()) << first << " and " << second;
        }
    }
    EXPECT_NE(frames[0].toImage(), frames[1].toImage());
}

TEST(Bitmaps, TheArrowsPointOppositeWays) {
    // The tail of an arrow is blunt and its head ends in a point: the first
    // and last columns of the picture tell which way it points.
    const auto endHeights = [](int id) {
        const QImage arrow = ui::LoadBitmap(id).toImage();
        std::vector<int> heights;
        for (int x = 0; x < arrow.width(); ++x) {
            int height = 0;
            for (int y = 0; y < arrow.height(); ++y) height += !IsKey(arrow.pixel(x, y), ui::kMagentaKey);
            if (height > 0) heights.push_back(height);
        }
        return std::pair{heights.front(), heights.back()};
    };
    const auto [rightTail, rightHead] = endHeights(ui::kMoveRightBitmap);
    const auto [leftHead, leftTail] = endHeights(ui::kMoveLeftBitmap);
    EXPECT_GT(rightTail, rightHead);
    EXPECT_GT(leftTail, leftHead);
}

TEST(SplitImageStrip, FramesAreCutLeftToRightWithTheKeyMadeTransparent) {
    // Two whole frames of three pixels and a last column too narrow for one.
    QImage strip(7, 2, QImage::Format_RGB32);
    strip.fill(QColor(0, 128, 128));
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

    EXPECT_TRUE(ui::SplitImageStrip(QPixmap::fromImage(strip), 0, Qt::black).isEmpty());
    EXPECT_TRUE(ui::SplitImageStrip(QPixmap::fromImage(strip), 8, Qt::black).isEmpty());
    EXPECT_TRUE(ui::SplitImageStrip(QPixmap(), 3, Qt::black).isEmpty());
}

}  // namespace
