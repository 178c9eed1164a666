/*
 * These tests pin exact rectangle arithmetic: flipping the y axis, insetting, rounding outwards,
 * hit testing and intersecting. Rectangles are compared side by side through expectRect with no
 * tolerance. A null rectangle is the answer when nothing is left, and it must pass unchanged
 * through further insets and rounding.
 */
#include "KettlewingKit/Windows/ScreenSpace.h"

#include "tests/KettlewingKit/Windows/RectExpect.h"

#include <gtest/gtest.h>

namespace {

} // namespace

TEST(ScreenSpace, flipShouldConvertBetweenBottomLeftAndTopLeft)
{
    struct Case {
        QRectF rect;
        double mainHeight;
        QRectF want;
    } cases[] = {
        {{0, 0, 100, 50}, 900, {0, 850, 100, 50}},
        {{10, 850, 100, 50}, 900, {10, 0, 100, 50}},
        {{-1280, 100, 1280, 800}, 900, {-1280, 0, 1280, 800}},
        // No displays: main height 0 maps y to minus the maximum y.
        {{5, 20, 30, 40}, 0, {5, -60, 30, 40}},
        // Negative sizes are taken standardised.
        {{100, 50, -100, -50}, 900, {0, 850, 100, 50}},
    };
    // The flipped y is the main height minus the rectangle's far edge: 900 - (0 + 50) = 850.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.y());
        expectRect(ScreenSpace::flip(c.rect, c.mainHeight), c.want);
    }
}

TEST(ScreenSpace, flipShouldBeItsOwnInverse)
{
    // The fractions .5 and .25 are exact in binary, so two flips can be compared without
    // tolerance.
    for (const QRectF r : {QRectF(0, 0, 100, 50), QRectF(-300.5, 12.25, 7, 0), QRectF(1e6, -1e6, 3, 4)})
        expectRect(ScreenSpace::flip(ScreenSpace::flip(r, 1117), 1117), r);
}

TEST(ScreenSpace, insetShouldGiveNullWhenTooNarrow)
{
    expectRect(ScreenSpace::inset({0, 0, 100, 50}, 4, 4), {4, 4, 92, 42});
    expectRect(ScreenSpace::inset({0, 0, 100, 50}, -4, -4), {-4, -4, 108, 58});
    // Insetting 8 by 4 on both sides leaves 0, which is empty but not null; 7 would leave -1,
    // which is null.
    EXPECT_FALSE(ScreenSpace::isNull(ScreenSpace::inset({0, 0, 8, 8}, 4, 4)));
    EXPECT_TRUE(ScreenSpace::isNull(ScreenSpace::inset({0, 0, 7, 50}, 4, 4)));
    EXPECT_TRUE(ScreenSpace::isNull(ScreenSpace::inset(ScreenSpace::null(), -4, -4)));
    EXPECT_TRUE(ScreenSpace::isNull(ScreenSpace::integral(ScreenSpace::null())));
    EXPECT_FALSE(ScreenSpace::contains(ScreenSpace::null(), {0, 0}));
}

TEST(ScreenSpace, integralShouldRoundEdgesOutwards)
{
    expectRect(ScreenSpace::integral({4, 4, 325.33, 992}), {4, 4, 326, 992});
    // The edges are rounded, not the size: 337.33 + 325.33 = 662.66 goes up to 663, and 663 - 337
    // = 326.
    expectRect(ScreenSpace::integral({337.33, 4.5, 325.33, 991}), {337, 4, 326, 992});
    expectRect(ScreenSpace::integral({-0.5, -0.5, 1, 1}), {-1, -1, 2, 2});
}

TEST(ScreenSpace, containsShouldExcludeTheMaximumEdges)
{
    const QRectF r{0, 0, 10, 10};
    EXPECT_TRUE(ScreenSpace::contains(r, {0, 0}));
    EXPECT_TRUE(ScreenSpace::contains(r, {9.999, 9.999}));
    EXPECT_FALSE(ScreenSpace::contains(r, {10, 5}));
    EXPECT_FALSE(ScreenSpace::contains(r, {5, 10}));
    EXPECT_FALSE(ScreenSpace::contains({0, 0, 0, 0}, {0, 0}));
}

TEST(ScreenSpace, intersectionShouldBeNullWithoutOverlap)
{
    expectRect(ScreenSpace::intersection({0, 0, 100, 100}, {50, 90, 100, 100}), {50, 90, 50, 10});
    EXPECT_TRUE(ScreenSpace::isNull(ScreenSpace::intersection({0, 0, 10, 10}, {20, 0, 10, 10})));
}
