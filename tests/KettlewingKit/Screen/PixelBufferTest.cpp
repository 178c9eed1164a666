/*
 * Builds small pixel buffers from raw bytes and checks reading, ownership and edge walking. Input
 * in several byte orders, with or without row padding, ends up as four bytes a pixel in red,
 * green, blue, alpha order. Copies share one block of memory, which may be supplied by the caller
 * and lives until the last copy goes. The edge tests then walk left, right, up and down from a
 * point and count the pixels crossed before the colour strays too far from the starting one.
 */
#include "KettlewingKit/Screen/PixelBuffer.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A buffer whose pixel (x, y) has red x, green y and blue 7.
PixelBuffer coordinates(int width, int height)
{
    // Coordinates are stored as bytes, so a side longer than 256 would wrap and repeat colours.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    return *PixelBuffer::fromRGBA(width, height, std::move(bytes));
}
} // namespace

TEST(PixelBufferTest, readsPixelsAndClampsOutsidePoints)
{
    const PixelBuffer buffer = coordinates(10, 6);
    EXPECT_EQ(buffer.color(4, 3), RGB8(4, 3, 7));
    EXPECT_EQ(buffer.color(-5, 3), RGB8(0, 3, 7));
    // (20, 16) is pulled back to the last pixel, (9, 5).
    EXPECT_EQ(buffer.color(buffer.width() + 10, buffer.height() + 10), RGB8(9, 5, 7));
    EXPECT_EQ(buffer.color(INT_MIN, INT_MAX), RGB8(0, 5, 7));
    // Unlike color(), contains() does not clamp: x 10 is already outside a width of 10.
    EXPECT_TRUE(buffer.contains(0, 0));
    EXPECT_TRUE(buffer.contains(9, 5));
    EXPECT_FALSE(buffer.contains(10, 5));
    EXPECT_FALSE(buffer.contains(-1, 0));
}

TEST(PixelBufferTest, buildsFromX11ByteOrdersOneToOne)
{
    // Two pixels per row, with padding at the end of each row.
    const std::uint8_t bgrx[] = {0x2B, 0x99, 0xD9, 0x00, 3,  2,  1,  0, 0xEE, 0xEE,
                                 10,   20,   30,   0,    40, 50, 60, 0, 0xEE, 0xEE};
    // The stride of 10 is 8 bytes of pixels and 2 of padding, so the second row starts at byte 10.
    // Taking it as 8 would read the 0xEE padding as colour.
    const auto fromBgrx = PixelBuffer::fromImage(bgrx, 2, 2, 10, PixelBuffer::Layout::BGRX);
    ASSERT_TRUE(fromBgrx);
    EXPECT_EQ(fromBgrx->color(0, 0), RGB8(217, 153, 43));
    EXPECT_EQ(fromBgrx->color(1, 0), RGB8(1, 2, 3));
    EXPECT_EQ(fromBgrx->color(1, 1), RGB8(60, 50, 40));
    EXPECT_EQ(fromBgrx->bytes()[3], 255); // opaque whatever the unused byte held

    // The unused byte comes first here, and its 0x7F must not end up as alpha.
    const std::uint8_t xrgb[] = {0x7F, 217, 153, 43, 0, 1, 2, 3};
    const auto fromXrgb = PixelBuffer::fromImage(xrgb, 2, 1, 8, PixelBuffer::Layout::XRGB);
    ASSERT_TRUE(fromXrgb);
    EXPECT_EQ(fromXrgb->color(0, 0), RGB8(217, 153, 43));
    EXPECT_EQ(fromXrgb->color(1, 0), RGB8(1, 2, 3));
    EXPECT_EQ(fromXrgb->bytes()[3], 255);
}

TEST(PixelBufferTest, noBufferWithoutPixels)
{
    const std::uint8_t pixel[4] = {};
    EXPECT_FALSE(PixelBuffer::fromImage(pixel, 0, 1, 4, PixelBuffer::Layout::RGBA));
    EXPECT_FALSE(PixelBuffer::fromImage(pixel, 1, 0, 4, PixelBuffer::Layout::RGBA));
    EXPECT_FALSE(PixelBuffer::fromImage(pixel, 2, 1, 4, PixelBuffer::Layout::RGBA)); // row shorter than width
    EXPECT_FALSE(PixelBuffer::fromImage(nullptr, 1, 1, 4, PixelBuffer::Layout::RGBA));
    // Four pixels need 16 bytes, so 15 is one short.
    EXPECT_FALSE(PixelBuffer::fromRGBA(2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_TRUE(PixelBuffer::filled(0, 3, RGB8()).isEmpty());
    // An empty buffer has no nearest pixel to clamp to, so it gives the default colour.
    EXPECT_EQ(PixelBuffer().color(0, 0), RGB8());
}

TEST(PixelBufferTest, buildsInMemoryHandedInAndHoldsItUntilTheLastCopyGoes)
{
    const std::uint8_t bgrx[] = {3, 2, 1, 0, 6, 5, 4, 0};
    bool released = false;
    // The custom deleter records when the memory goes. Memory from new[] needs delete[], and the
    // flag is captured by reference, so it must outlive every buffer made here.
    auto memory = [&released](std::size_t size) {
        return std::shared_ptr<std::uint8_t>(new std::uint8_t[size], [&released](std::uint8_t* p) {
            released = true;
            delete[] p;
        });
    };
    // Null memory is refused, and so are 7 bytes where 2 × 1 × 4 = 8 are needed.
    EXPECT_FALSE(PixelBuffer::fromImage(bgrx, 2, 1, 8, PixelBuffer::Layout::BGRX, nullptr, 8));
    EXPECT_FALSE(PixelBuffer::fromImage(bgrx, 2, 1, 8, PixelBuffer::Layout::BGRX, memory(7), 7));
    // Dropping the refused 7 bytes ran the deleter, so the flag is cleared before the real check.
    released = false;

    auto into = memory(8);
    // Taken before the move, which leaves the pointer in into empty.
    const std::uint8_t* at = into.get();
    std::optional<PixelBuffer> pixels =
        PixelBuffer::fromImage(bgrx, 2, 1, 8, PixelBuffer::Layout::BGRX, std::move(into), 8);
    ASSERT_TRUE(pixels);
    // The same address shows that the pixels were written in place, not into a second block.
    EXPECT_EQ(pixels->bytes().data(), at);
    EXPECT_EQ(pixels->bytes().size(), 8u);
    EXPECT_EQ(pixels->color(0, 0), RGB8(1, 2, 3));
    EXPECT_EQ(pixels->color(1, 0), RGB8(4, 5, 6));
    {
        // The copy is made before the original goes, so it alone keeps the memory alive. The end
        // of this scope drops it, and only then may the deleter run.
        const PixelBuffer copy = *pixels;
        pixels.reset();
        EXPECT_FALSE(released);
        EXPECT_EQ(copy.color(1, 0), RGB8(4, 5, 6));
    }
    EXPECT_TRUE(released);
}

TEST(PixelBufferTest, copiesShareTheirBytes)
{
    const PixelBuffer a = PixelBuffer::filled(100, 100, RGB8(1, 2, 3));
    const PixelBuffer b = a;
    EXPECT_EQ(a.bytes().data(), b.bytes().data());
}

// The expected distances are in the order left, right, up, down.
struct EdgeCase {
    const char* name;
    int x, y, tolerance;
    PixelBuffer::Edges expected;
};

class UniformEdgesTest : public ::testing::TestWithParam<EdgeCase> {};

// 40 × 30 pixels of one colour.
TEST_P(UniformEdgesTest, walksToTheSides)
{
    const PixelBuffer buffer = PixelBuffer::filled(40, 30, RGB8(90, 90, 90));
    const EdgeCase& c = GetParam();
    EXPECT_EQ(buffer.edges(c.x, c.y, c.tolerance), c.expected);
}

// From (12, 7) in 40 × 30 pixels the distances are 12, 39 - 12 = 27, 7 and 29 - 7 = 22; the
// starting pixel is not counted. Below zero tolerance even an equal colour, at difference 0, is
// too far, so the walk stops at once.
INSTANTIATE_TEST_SUITE_P(
    Rows, UniformEdgesTest,
    ::testing::Values(EdgeCase{"innerPixelGivesDistancesToTheSides", 12, 7, 0, {12, 27, 7, 22}},
                      EdgeCase{"topLeftCorner", 0, 0, 0, {0, 39, 0, 29}},
                      EdgeCase{"bottomRightCorner", 39, 29, 0, {39, 0, 29, 0}},
                      EdgeCase{"negativeToleranceStopsAtOnce", 12, 7, -1, {0, 0, 0, 0}},
                      EdgeCase{"hugeNegativeTolerance", 12, 7, INT_MIN, {0, 0, 0, 0}},
                      EdgeCase{"fullToleranceWalksToTheSides", 12, 7, 255, {12, 27, 7, 22}},
                      EdgeCase{"hugeTolerance", 12, 7, INT_MAX, {12, 27, 7, 22}},
                      // Only the start colour is clamped; the walks leave from the given point.
                      EdgeCase{"startLeftOfTheBuffer", -5, 7, 0, {0, 0, 0, 0}},
                      EdgeCase{"startFarOutside", INT_MAX, INT_MAX, 255, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// A row of 11 pixels: grey 100 from x 0 to 4, then one step of `step`, then grey 100 again.
PixelBuffer rowWithStep(int step)
{
    // 100 + step has to stay within 0 to 255, or the byte wraps and the step is no longer the one
    // asked for.
    std::vector<std::uint8_t> bytes;
    for (int x = 0; x < 11; ++x) {
        const auto v = std::uint8_t(x == 5 ? 100 + step : 100);
        bytes.insert(bytes.end(), {v, v, v, 255});
    }
    return *PixelBuffer::fromRGBA(11, 1, std::move(bytes));
}
} // namespace

TEST(PixelBufferEdgesTest, aPixelDifferingByTheToleranceIsCrossed)
{
    // A difference equal to the tolerance is crossed, so the walk reaches the end, 10 pixels on.
    // With 11 it stops at x 4, just before the step, from either side.
    EXPECT_EQ(rowWithStep(10).edges(0, 0, 10).right, 10);
    EXPECT_EQ(rowWithStep(11).edges(0, 0, 10).right, 4);
    EXPECT_EQ(rowWithStep(11).edges(10, 0, 10).left, 4);
}

TEST(PixelBufferEdgesTest, aGradientStopsOnceItDriftsFromTheStartColour)
{
    // Each pixel one step brighter than the last: every neighbour is within
    // tolerance 2, but the walk compares with the start colour.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 20; ++y) {
        const auto v = std::uint8_t(100 + y);
        bytes.insert(bytes.end(), {v, v, v, 255});
    }
    const PixelBuffer column = *PixelBuffer::fromRGBA(1, 20, std::move(bytes));
    // The start is 110 at y 10. 108 and 112 are within 2 but 107 and 113 are not, so the walk goes
    // two pixels each way; a width of 1 leaves nothing to the sides.
    EXPECT_EQ(column.edges(0, 10, 2), (PixelBuffer::Edges{0, 0, 2, 2}));
}
