/*
 * Checks the pointer's saved style and the fading trail behind it. The style is decoded strictly
 * by type and presence, but its values are taken as they are. The trail is a list of timed points:
 * add appends a point and drops old ones in the same step, while visible works out a fade for each
 * recent point and leaves the list alone.
 */
#include "KettlewingKit/Stage/PointerStyle.h"

#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>

TEST(PointerStyle, defaultEncodesAndDecodesBack)
{
    const PointerStyle style;
    EXPECT_EQ(style.toJson(), parseObject(R"({"shape":"dot","color":{"hex":"#E5484D"},"size":18,"soft":true,)"
                                          R"("trail":true,"trailSeconds":0.6})"));
    EXPECT_EQ(PointerStyle::fromJson(style.toJson()), style);
}

TEST(PointerStyle, decodingIsAllOrNothingAndUnclamped)
{
    // Size 100, -1 seconds and the short "#fff" are kept as stored, and the extra key is ignored.
    // The expected colour needs StageColor::raw, because the plain constructor would replace
    // "#fff" with the fallback colour.
    EXPECT_EQ(PointerStyle::fromJson(
                  parseObject(R"({"shape":"ring","color":{"hex":"#fff"},"size":100,"soft":false,)"
                              R"("trail":true,"trailSeconds":-1,"extra":0})")),
              (PointerStyle{PointerStyle::Shape::ring, StageColor::raw("#fff"), 100, false, true, -1}));
    // In turn: soft is missing, the shape is unknown, the colour is a bare string instead of an
    // object, and soft is a number instead of a boolean.
    const char* broken[] = {
        R"({"shape":"dot","color":{"hex":"#E5484D"},"size":18,"trail":true,"trailSeconds":0.6})",
        R"({"shape":"star","color":{"hex":"#E5484D"},"size":18,"soft":true,"trail":true,"trailSeconds":0.6})",
        R"({"shape":"dot","color":"#E5484D","size":18,"soft":true,"trail":true,"trailSeconds":0.6})",
        R"({"shape":"dot","color":{"hex":"#E5484D"},"size":18,"soft":1,"trail":true,"trailSeconds":0.6})",
    };
    for (const char* json : broken)
        EXPECT_EQ(PointerStyle::fromJson(parseObject(json)), std::nullopt) << json;
}

TEST(PointerTrail, smallMovesNeitherAddNorPrune)
{
    PointerTrail trail;
    trail.add({0, 0}, 10, 0.6);
    // This point is about 0.42 from the last one and is ignored; the next, at a distance of 1, is
    // added.
    trail.add({0.3, 0.3}, 10.1, 0.6);
    ASSERT_EQ(trail.points.size(), 1);
    trail.add({1, 0}, 10.2, 0.6);
    EXPECT_EQ(trail.points.size(), 2);

    // Still pointer far in the future: nothing pruned, since nothing was added.
    trail.add({1, 0.2}, 99, 0.6);
    EXPECT_EQ(trail.points.size(), 2);
    // The points from 10 and 10.2 are still stored, but at time 99 they are far older than 0.6
    // seconds, so visible leaves them out.
    EXPECT_TRUE(trail.visible(99, 0.6).isEmpty());
}

TEST(PointerTrail, pruningKeepsAnEntryExactlyKeepOld)
{
    PointerTrail trail;
    // Binary fractions, so that the ages are exact.
    trail.add({0, 0}, 10.0, 0.5);
    trail.add({10, 0}, 10.25, 0.5);
    trail.add({20, 0}, 10.5, 0.5);
    ASSERT_EQ(trail.points.size(), 3); // 10.0 is exactly 0.5 old: kept
    // The cutoff is now 10.75 - 0.5 = 10.25, so 10.0 goes and the point at exactly 10.25 stays.
    trail.add({30, 0}, 10.75, 0.5);
    ASSERT_EQ(trail.points.size(), 3);
    EXPECT_EQ(trail.points.first().t, 10.25);

    PointerTrail spec;
    spec.add({0, 0}, 10.0, 0.6);
    spec.add({10, 0}, 10.5, 0.6);
    spec.add({20, 0}, 10.7, 0.6);
    ASSERT_EQ(spec.points.size(), 2);
    EXPECT_EQ(spec.points[0].t, 10.5);
}

TEST(PointerTrail, visibleFadesByAge)
{
    PointerTrail trail;
    // Fade is 1 - age / 0.6: ages 0.6, 0.3 and 0 give 0, 0.5 and 1. The first two are compared
    // with a tolerance because 10.4 and 10.7 have no exact binary form.
    trail.points = {{{0, 0}, 10.4}, {{1, 0}, 10.7}, {{2, 0}, 11.0}};
    const auto v = trail.visible(11, 0.6);
    ASSERT_EQ(v.size(), 3);
    EXPECT_NEAR(v[0].fade, 0, 1e-9);
    EXPECT_NEAR(v[1].fade, 0.5, 1e-9);
    EXPECT_EQ(v[2].fade, 1);
    EXPECT_EQ(trail.visible(11.1, 0.6).size(), 2);
    // No trail time: nothing visible fades in.
    for (const auto& e : trail.visible(11, 0))
        EXPECT_EQ(e.fade, 0);
    EXPECT_EQ(trail.points.size(), 3);
}
