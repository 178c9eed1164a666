/*
 * Checks the arithmetic of zooming into a still and the state of a drawing made over it. A stroke
 * passes from `begin` through `move` to `end`: it lives in `current` while under way and joins
 * `strokes` when it ends, if it is worth keeping. The remaining tests cover arrow heads, the
 * colour table and the limits on break minutes.
 */
#include "KettlewingKit/Present/Drawing.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(ZoomMath, stepsBetweenLevelsWithSlack)
{
    struct Case {
        double from;
        bool up;
        double to;
    };
    // Results stay between 1.5 and 8: stepping down from 1 still gives 1.5, and 12 comes back to 8
    // in either direction. A value between two levels, such as 2.5, goes to its neighbour on the
    // side asked for.
    const Case cases[] = {
        {8, true, 8},    {1.5, false, 1.5},   {2, true, 3},     {2, false, 1.5}, {2.005, true, 3},
        {2.5, false, 2}, {2.5, true, 3},      {1, true, 1.5},   {1, false, 1.5}, {12, true, 8},
        {12, false, 8},  {1.995, false, 1.5}, {7.995, true, 8}, {6, true, 8},    {3, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZoomMath::step(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
}

TEST(ZoomMath, sourceIsCentredOnThePointerAndKeptInsideTheStill)
{
    const QSizeF still(1440, 900);
    struct Case {
        QPointF pointer;
        double factor;
        QRectF source;
    };
    // At factor 2 the source is 720 by 450. Around the pointer (10, 10) it would start at (-350,
    // -215), so it is moved to (0, 0) without shrinking. A factor below 1 acts as 1, since the
    // source can't be larger than the still.
    const Case cases[] = {
        {{10, 10}, 2, {0, 0, 720, 450}},       {{1430, 890}, 2, {720, 450, 720, 450}},
        {{720, 450}, 2, {360, 225, 720, 450}}, {{720, 450}, 4, {540, 337.5, 360, 225}},
        {{100, 100}, 1, {0, 0, 1440, 900}},    {{100, 100}, 0.5, {0, 0, 1440, 900}},
        {{-500, 5000}, 2, {0, 450, 720, 450}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomMath::source(still, c.pointer, c.factor), c.source)
            << c.pointer.x() << "," << c.pointer.y();
}

TEST(ZoomMath, unzoomMapsTheViewBackIntoTheSource)
{
    const QRectF src(720, 450, 720, 450);
    EXPECT_EQ(ZoomMath::unzoom({0, 0}, src, {1440, 900}), QPointF(720, 450));
    EXPECT_EQ(ZoomMath::unzoom({1440, 900}, src, {1440, 900}), QPointF(1440, 900));
    // The middle of the view lands in the middle of the source: 720 + 720 / 2 = 1080 and 450 + 450
    // / 2 = 675.
    EXPECT_EQ(ZoomMath::unzoom({720, 450}, src, {1440, 900}), QPointF(1080, 675));
}

TEST(Drawing, modifiersPickTheKindCommandOverOptionOverShift)
{
    struct Case {
        bool shift, command, option, highlighter;
        Stroke::Kind kind;
        double width;
    };
    // The highlighter flag wins over every modifier and makes the stroke four times as wide.
    const Case cases[] = {
        {false, false, false, false, Stroke::Kind::pen, 4},
        {true, false, false, false, Stroke::Kind::line, 4},
        {false, false, true, false, Stroke::Kind::arrow, 4},
        {false, true, false, false, Stroke::Kind::box, 4},
        {true, false, true, false, Stroke::Kind::arrow, 4},
        {true, true, true, false, Stroke::Kind::box, 4},
        {false, true, false, true, Stroke::Kind::highlighter, 16},
        {true, true, true, true, Stroke::Kind::highlighter, 16},
    };
    for (const Case& c : cases) {
        Drawing d;
        d.begin({5, 5}, c.shift, c.command, c.option, c.highlighter);
        ASSERT_TRUE(d.current);
        EXPECT_EQ(d.current->kind, c.kind) << Stroke::rawValue(c.kind).toStdString();
        EXPECT_EQ(d.current->width, c.width);
        EXPECT_EQ(d.current->color, "red");
    }
}

TEST(Drawing, aClickKeepsOnlyAPenDot)
{
    struct Case {
        bool shift, highlighter;
        qsizetype strokes;
    };
    // With no move between `begin` and `end` a stroke has a single point, which is a dot for a pen
    // but no shape for a line or a highlighter.
    for (const Case& c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        Drawing d;
        d.begin({5, 5}, c.shift, false, false, c.highlighter);
        d.end();
        EXPECT_EQ(d.strokes.size(), c.strokes);
        EXPECT_FALSE(d.current);
    }
    Drawing boxClick;
    boxClick.begin({5, 5}, false, true, false, false);
    boxClick.end();
    EXPECT_TRUE(boxClick.strokes.isEmpty());
}

TEST(Drawing, penDropsPointsCloserThanOnePoint)
{
    Drawing d;
    d.begin({0, 0}, false, false, false, false);
    d.move({0.6, 0});
    EXPECT_EQ(d.current->points.size(), 1);
    // Distance is measured from the last point kept, not from the last one seen: (1, 0) is exactly
    // 1 from the start and stays, though it is only 0.4 from the dropped (0.6, 0).
    d.move({1, 0});
    EXPECT_EQ(d.current->points.size(), 2);
    // About 0.71 from (1, 0), so it is dropped.
    d.move({1.5, 0.5});
    EXPECT_EQ(d.current->points.size(), 2);
    d.move({10, 10});
    d.end();
    ASSERT_EQ(d.strokes.size(), 1);
    EXPECT_EQ(d.strokes[0].points, (QList<QPointF>{{0, 0}, {1, 0}, {10, 10}}));
}

TEST(Drawing, shapesHoldOnlyTheirEnds)
{
    Drawing d;
    d.begin({0, 0}, false, true, false, false);
    // Each move replaces the second point, so after 49 moves the box still has its start and the
    // latest end.
    for (int i = 1; i < 50; ++i) {
        d.move({double(i), double(2 * i)});
        EXPECT_LE(d.current->points.size(), 2);
    }
    d.end();
    EXPECT_EQ(d.strokes[0].points, (QList<QPointF>{{0, 0}, {49, 98}}));
    d.move({1, 1});
    EXPECT_EQ(d.strokes[0].points.size(), 2) << "no stroke under way, nothing moves";
}

TEST(Drawing, undoAndClear)
{
    Drawing d;
    d.undo();
    EXPECT_EQ(d, Drawing());
    for (int i = 0; i < 2; ++i) {
        d.begin({0, 0}, false, false, false, false);
        d.move({double(10 + i), 0});
        d.end();
    }
    d.begin({50, 50}, false, false, false, false);
    // Undo takes the last finished stroke and leaves the one under way, so the count falls from 2
    // to 1 and is 2 again after `end`.
    d.undo();
    EXPECT_EQ(d.strokes.size(), 1);
    ASSERT_TRUE(d.current) << "the stroke in progress continues";
    d.move({60, 60});
    d.end();
    EXPECT_EQ(d.strokes.size(), 2);
    d.clear();
    EXPECT_TRUE(d.strokes.isEmpty());
    // Clearing is not a step that undo can bring back.
    d.undo();
    EXPECT_TRUE(d.strokes.isEmpty());
}

TEST(Drawing, colourGoesToNewStrokesOnly)
{
    Drawing d;
    d.begin({0, 0}, false, false, false, false);
    // Changed in the middle of a stroke, which stays red because its colour was taken at `begin`.
    d.color = QStringLiteral("green");
    d.end();
    d.begin({0, 0}, false, false, false, false);
    d.end();
    EXPECT_EQ(d.strokes[0].color, "red");
    EXPECT_EQ(d.strokes[1].color, "green");
}

TEST(Drawing, arrowHeadBarbsSitAPiSeventhEitherSide)
{
    // For a barb of length 16, 16 · cos(π/7) ≈ 14.42 back from the tip gives x = 85.58, and 16 ·
    // sin(π/7) ≈ 6.94 is the offset to each side.
    const auto [a, b] = Drawing::arrowHead({0, 0}, {100, 0}, 16);
    EXPECT_NEAR(a.x(), 85.58, 0.01);
    EXPECT_NEAR(a.y(), 6.94, 0.01);
    EXPECT_NEAR(b.x(), 85.58, 0.01);
    EXPECT_NEAR(b.y(), -6.94, 0.01);
    // The barbs turn with the arrow: the first, at positive y above, is at negative x here.
    const auto [c, d] = Drawing::arrowHead({0, 0}, {0, 100}, 16);
    EXPECT_NEAR(c.x(), -6.94, 0.01);
    EXPECT_NEAR(d.x(), 6.94, 0.01);
    EXPECT_NEAR(c.y(), 85.58, 0.01);
}

TEST(DrawColors, everyKeyNamesAColour)
{
    EXPECT_EQ(DrawColors::keys().size(), 6u);
    // Guards the lookup from key to name to rgb, since a name missing from the colour table would
    // leave a key without a colour.
    for (const auto& [key, name] : DrawColors::keys())
        EXPECT_EQ(DrawColors::rgb().count(name), 1u) << name.toStdString();
    EXPECT_DOUBLE_EQ(DrawColors::rgb().at("blue").blue, 0.84);
    EXPECT_FALSE(Stroke::kindNamed("laser"));
    EXPECT_EQ(Stroke::kindNamed("highlighter"), Stroke::Kind::highlighter);
}

TEST(PresentLimits, breakMinutesAreClampedToThePicker)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double stored, minutes;
    };
    // Finite values are clamped to 1 through 240. Infinity and NaN give 10 instead, so infinity
    // does not end up at the upper bound.
    const Case cases[] = {
        {3, 3}, {4, 4}, {1e300, 240}, {-5, 1}, {0, 1}, {inf, 10}, {nan, 10}, {15, 15},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PresentLimits::breakMinutes(c.stored), c.minutes) << c.stored;
}

} // namespace
