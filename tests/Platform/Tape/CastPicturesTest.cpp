/*
 * Tests copying a part of an image buffer into pictures that are handed out for reading. `copy`
 * cuts the part to the buffer, gives it as RGB32 and reports the rows that differ from the last
 * picture, in the part's own coordinates. A caller holds a picture by copying the QImage, and a
 * held picture is not written again until it is let go.
 */
#include "Platform/Linux/CastPictures.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {
QImage filled(QSize size, QImage::Format format, QRgb colour)
{
    QImage image(size, format);
    image.fill(QColor::fromRgb(colour));
    return image;
}
} // namespace

TEST(CastPictures, APartIsCutAndOnlyTheRowsThatChangedAreTold)
{
    CastPictures pictures;
    QImage buffer = filled({200, 100}, QImage::Format_RGB32, 0xff336699);
    QRect changed;
    const QImage* first = pictures.copy(buffer, QRect(10, 20, 50, 40), &changed);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(50, 40));
    EXPECT_EQ(first->format(), QImage::Format_RGB32);
    EXPECT_EQ(first->pixel(0, 0), 0xff336699);
    EXPECT_EQ(changed, QRect(0, 0, 50, 40)) << "the first picture is all new";

    // Rows 25 to 27 of the part (45 to 47 of the buffer) change; the rest stays.
    for (int y = 45; y < 48; ++y)
        buffer.setPixel(30, y, 0xffffffff);
    const QImage* second = pictures.copy(buffer, QRect(10, 20, 50, 40), &changed);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "the last picture is never written over";
    // One pixel per row changed, yet whole rows are told: buffer row 45 less the part's top 20
    // gives row 25, over the full width of 50.
    EXPECT_EQ(changed, QRect(0, 25, 50, 3));
    // Buffer pixel (30, 46) less the part's corner (10, 20).
    EXPECT_EQ(second->pixel(20, 26), 0xffffffff);

    const QImage* same = pictures.copy(buffer, QRect(10, 20, 50, 40), &changed);
    ASSERT_TRUE(same);
    EXPECT_TRUE(changed.isEmpty());
}

TEST(CastPictures, RgbxBuffersComeOutAsRgb32AndAPartOutsideIsRefused)
{
    CastPictures pictures;
    const QImage buffer = filled({8, 8}, QImage::Format_RGBX8888, qRgb(0x33, 0x66, 0x99));
    const QImage* picture = pictures.copy(buffer, QRect(0, 0, 8, 8), nullptr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format(), QImage::Format_RGB32);
    EXPECT_EQ(picture->pixel(3, 3), qRgb(0x33, 0x66, 0x99));
    // Cut to the buffer; nothing at all when the part lies outside it.
    EXPECT_EQ(pictures.copy(buffer, QRect(4, 4, 10, 10), nullptr)->size(), QSize(4, 4));
    EXPECT_EQ(pictures.copy(buffer, QRect(20, 20, 4, 4), nullptr), nullptr);
}

TEST(CastPictures, APictureStillHeldIsNotReusedAndWhenAllAreHeldNoneIsWritten)
{
    CastPictures pictures;
    const QImage buffer = filled({4, 4}, QImage::Format_RGB32, 0xff000000);
    std::vector<QImage> held;
    // Sixteen is only a bound on the test; `copy` is expected to return null before that.
    for (int i = 0; i < 16; ++i) {
        const QImage* p = pictures.copy(buffer, buffer.rect(), nullptr);
        if (!p) break;
        for (const QImage& h : held)
            EXPECT_NE(h.constBits(), p->constBits()) << "a held picture was written again";
        // This copy shares the pixels, and that is what holds the picture.
        held.push_back(*p);
    }
    EXPECT_LT(held.size(), 16u) << "copies went on with every picture held";
    held.clear();
    EXPECT_TRUE(pictures.copy(buffer, buffer.rect(), nullptr)) << "let go, they are used again";
}
