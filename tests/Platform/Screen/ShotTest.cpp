/*
 * Checks how Shot turns points into pixels and how its image and its pixel buffer share memory.
 * The size rule is tested row by row; the other tests build shots from an image or a buffer and
 * compare both views of them. Lifetime matters most here: an image taken from a shot must stay
 * valid after the shot is gone.
 */
#include "Platform/Shot.h"

#include <QPainter>

#include <gtest/gtest.h>

struct PixelSizeCase {
    const char* name;
    QSizeF points;
    double scale;
    QSize pixels;
};

class ShotPixelSizeTest : public ::testing::TestWithParam<PixelSizeCase> {};

// 1441 x 1.5 is 2161.5 and gives 2161; a scale that is not a number gives an empty size.
TEST_P(ShotPixelSizeTest, dropsTheFraction)
{
    EXPECT_EQ(Shot::pixelSize(GetParam().points, GetParam().scale), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShotPixelSizeTest,
                         ::testing::Values(PixelSizeCase{"retina", {1512, 982}, 2, {3024, 1964}},
                                           PixelSizeCase{"wholeAtOneAndAHalf", {1440, 900}, 1.5, {2160, 1350}},
                                           PixelSizeCase{"fractionDropped", {1441, 901}, 1.5, {2161, 1351}},
                                           PixelSizeCase{"scaleNotANumber", {100, 100}, std::nan(""), {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShotTest, imageAndPixelsShareOneStill)
{
    QImage source(30, 20, QImage::Format_RGB32);
    source.fill(QColor(217, 153, 43));
    // A distinct last pixel shows up errors in row length or size.
    source.setPixelColor(29, 19, QColor(1, 2, 3));
    const auto shot = Shot::fromImage(source, 2, QRect(100, 0, 15, 10));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixels.color(0, 0), RGB8(217, 153, 43));
    EXPECT_EQ(shot->pixels.color(29, 19), RGB8(1, 2, 3));
    EXPECT_EQ(shot->image.size(), QSize(30, 20));
    EXPECT_EQ(shot->image.pixelColor(29, 19), QColor(1, 2, 3));
    // Equal addresses prove that the image is a view of the buffer and not a copy.
    EXPECT_EQ(shot->image.constBits(), shot->pixels.bytes().data());
    // 30 x 20 pixels at scale 2 are 15 x 10 points.
    EXPECT_EQ(shot->size, QSizeF(15, 10));
    EXPECT_EQ(shot->frame, QRect(100, 0, 15, 10));
    EXPECT_EQ(shot->scale, 2);
}

TEST(ShotTest, theImageOutlivesTheShot)
{
    QImage kept;
    {
        // The shot dies with this block, so only the kept image can hold the pixels.
        const Shot shot = Shot::fromPixels(PixelBuffer::filled(4, 4, RGB8(9, 8, 7)), 1);
        kept = shot.image;
        EXPECT_EQ(shot.frame, QRect(0, 0, 4, 4));
    }
    EXPECT_EQ(kept.pixelColor(3, 3), QColor(9, 8, 7));
    // Painting on a copy detaches it and leaves the still alone.
    QImage painted = kept;
    QPainter(&painted).fillRect(painted.rect(), Qt::white);
    EXPECT_EQ(kept.pixelColor(0, 0), QColor(9, 8, 7));
}

TEST(ShotTest, noShotOfAnEmptyImage)
{
    EXPECT_FALSE(Shot::fromImage(QImage(), 1));
    // No width is enough to refuse, even with a height of 5.
    EXPECT_FALSE(Shot::fromImage(QImage(0, 5, QImage::Format_RGB32), 1));
}
