/*
 * Replays drags and checks the mark that each tool leaves behind. changed is called for every
 * location with the mark so far and returns the next state; ended closes the drag and gives the
 * finished mark, if there is one. The mark lives in an optional owned by the caller, which has to
 * start empty and be passed back on each step.
 */
#include "KettlewingKit/Stage/StageDrag.h"

#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>

namespace {
// A whole drag: the start, then each location (with Shift held or not), then the end.
std::optional<StageMark> drag(const StageDrag::Settings& settings, QPointF start,
                              const QList<std::pair<QPointF, bool>>& moves)
{
    // Starting empty makes the first changed call create the mark; later calls extend or replace
    // what it holds.
    std::optional<StageMark> current;
    for (const auto& [location, shift] : moves)
        current = StageDrag::changed(current, settings, start, location, shift);
    return StageDrag::ended(current);
}

StageDrag::Settings with(StageTool tool)
{
    StageDrag::Settings s;
    s.tool = tool;
    s.color = StageColor("#30A46C");
    s.width = 6;
    s.stampID = QStringLiteral("star");
    s.stampSize = 96;
    s.stampAngle = 15;
    return s;
}
} // namespace

TEST(StageDrag, aClickCommitsByTool)
{
    const QPointF at(40, 50);
    EXPECT_EQ(drag(with(StageTool::eraser), at, {{at, false}}), std::nullopt);
    EXPECT_EQ(drag(with(StageTool::pointer), at, {{at, false}}), std::nullopt);

    // A click is a drag with one location equal to the start. The stroke still gets both, so it
    // has two equal points instead of one.
    const auto pen = drag(with(StageTool::pen), at, {{at, false}});
    ASSERT_TRUE(pen && pen->ink());
    EXPECT_EQ(pen->ink()->points, (QList<QPointF>{at, at}));
    EXPECT_EQ(pen->ink()->width, 6);
    EXPECT_EQ(pen->ink()->color.hex, "#30A46C");
    EXPECT_TRUE(pen->author.isHost());
    EXPECT_TRUE(pen->anchor.isScreen());

    const auto stamp = drag(with(StageTool::stamp), at, {{at, false}});
    ASSERT_TRUE(stamp && stamp->stamp());
    EXPECT_EQ(*stamp->stamp(), (StampMark{"star", at, 96, 15, StageColor("#30A46C")}));
}

TEST(StageDrag, penAppendsAndShiftStraightens)
{
    // The first two moves build (0,0), (1,1), (2,3). Shift at (5,5) cuts that back to (0,0),
    // (5,5), and the next move without Shift adds (6,7).
    const auto s = with(StageTool::highlighter);
    const auto straight =
        drag(s, {0, 0}, {{{1, 1}, false}, {{2, 3}, false}, {{5, 5}, true}, {{6, 7}, false}});
    ASSERT_TRUE(straight && straight->ink());
    EXPECT_EQ(straight->ink()->kind, InkStroke::Kind::highlighter);
    // Shift replaced the ink by start and that location; later moves append again.
    EXPECT_EQ(straight->ink()->points, (QList<QPointF>{{0, 0}, {5, 5}, {6, 7}}));
}

TEST(StageDrag, shapesKeepStartAndEndAndStampsTheLastPlace)
{
    for (StageTool tool : {StageTool::line, StageTool::arrow, StageTool::box}) {
        const auto m = drag(with(tool), {1, 2}, {{{3, 4}, false}, {{9, 8}, false}});
        ASSERT_TRUE(m && m->ink());
        EXPECT_EQ(m->ink()->kind, *StageTools::inkKind(tool));
        // The middle location (3, 4) is gone because each move replaces the end point.
        EXPECT_EQ(m->ink()->points, (QList<QPointF>{{1, 2}, {9, 8}}));
    }
    const auto stamp = drag(with(StageTool::stamp), {1, 2}, {{{3, 4}, false}, {{9, 8}, false}});
    EXPECT_EQ(stamp->stamp()->center, QPointF(9, 8));

    // Appended points keep the ink's own colour when the colour changes mid-drag.
    auto s = with(StageTool::pen);
    std::optional<StageMark> current = StageDrag::changed(std::nullopt, s, {0, 0}, {1, 1}, false);
    // The id must hold for the whole drag, since it identifies the mark while its points still
    // change.
    const QUuid id = current->id;
    s.color = StageColor("#000000");
    current = StageDrag::changed(current, s, {0, 0}, {2, 2}, false);
    EXPECT_EQ(current->ink()->color.hex, "#30A46C");
    EXPECT_EQ(current->id, id);
    // ended takes the mark out of the optional it is given, leaving it empty so that the next drag
    // can't continue this one.
    EXPECT_TRUE(StageDrag::ended(current));
    EXPECT_FALSE(current);
}
