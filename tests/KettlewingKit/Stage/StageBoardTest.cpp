/*
 * Checks the board of marks drawn on the screen, the limits on what may be added to it, and the
 * choice of a window to pin a mark to. Marks lie in a list from oldest to newest, and undo and hit
 * both search from the newest end. A mark anchored to a window holds coordinates relative to that
 * window, so showing or hitting it needs a map from window id to origin. Restoring merges an
 * earlier board with what guests have done since, and avoids copying the list where nothing in it
 * has to change.
 */
#include "KettlewingKit/Stage/StageBoard.h"

#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>

namespace {
// The defaults give an unpinned mark by the host, so a test names an author or an anchor only when
// it matters.
StageMark stamp(QPointF center, double size = 64, StageAuthor author = StageAuthor::host(),
                StageAnchor anchor = StageAnchor::screen())
{
    StageMark m = StageMark::make(StampMark{"tick", center, size, 0, StageColor()});
    m.author = author;
    m.anchor = anchor;
    return m;
}

StageMark pen(QList<QPointF> points, StageAuthor author = StageAuthor::host(), double width = 4)
{
    InkStroke s;
    s.width = width;
    s.points = std::move(points);
    StageMark m = StageMark::make(s);
    m.author = author;
    return m;
}

const StageAuthor guest3 = StageAuthor::guestNumber(3);
} // namespace

TEST(StageBoard, emptyBoardAnswersNothing)
{
    StageBoard b;
    EXPECT_EQ(b.undo(guest3), std::nullopt);
    EXPECT_EQ(b.hit({0, 0}, {}, 6), std::nullopt);
    EXPECT_TRUE(b.onScreen({}).isEmpty());
    EXPECT_TRUE(b.pinnedWindows().isEmpty());
}

TEST(StageBoard, undoAndClearByAuthor)
{
    const StageMark host = pen({{0, 0}}), a = pen({{1, 1}}, guest3), b = pen({{2, 2}}, guest3);
    // Both a and b belong to the guest. Undo takes b, the later one, and hands it back, while the
    // host's mark stays although it shares the board.
    StageBoard board{{host, a, b}};
    EXPECT_EQ(board.undo(guest3), b);
    EXPECT_EQ(board.marks, (QList<StageMark>{host, a}));
    EXPECT_EQ(board.undo(StageAuthor::guestNumber(4)), std::nullopt);

    StageBoard clearGuest{{host, a, b}};
    clearGuest.clear(guest3);
    EXPECT_EQ(clearGuest.marks, QList<StageMark>{host});
    // Without an author, clear empties the board for everyone.
    clearGuest.clear();
    EXPECT_TRUE(clearGuest.isEmpty());
}

TEST(StageBoard, removeTakesEveryCopyOfAnId)
{
    // The same mark is put in twice, so both entries carry one id. Stopping at the first match
    // would leave the second behind.
    const StageMark m = pen({{0, 0}}), other = pen({{5, 5}});
    StageBoard board{{m, other, m}};
    board.remove(m.id);
    EXPECT_EQ(board.marks, QList<StageMark>{other});
    board.remove(QUuid::createUuid());
    EXPECT_EQ(board.marks, QList<StageMark>{other});
}

struct HitCase {
    const char* name;
    QPointF point;
    double slop;
    bool hits;
};

class StageBoardHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(StageBoardHit, shouldUseHalfOpenEdges)
{
    // A stamp of size 64 at (100, 100) spans [68, 132) on both axes.
    const StageBoard board{{stamp({100, 100})}};
    EXPECT_EQ(board.hit(GetParam().point, {}, GetParam().slop).has_value(), GetParam().hits);
}

// Slop widens the box on each side before the half-open test. With 6 the span [68, 132) becomes
// [62, 138), so 62 and 135 hit while 138 is already outside.
INSTANTIATE_TEST_SUITE_P(StageBoard, StageBoardHit,
                         ::testing::Values(HitCase{"insideRightEdge", {131, 100}, 0, true},
                                           HitCase{"rightEdgeExcluded", {132, 100}, 0, false},
                                           HitCase{"leftEdgeIncluded", {68, 100}, 0, true},
                                           HitCase{"bottomEdgeExcluded", {100, 132}, 0, false},
                                           HitCase{"slopGrowsRight", {135, 100}, 6, true},
                                           HitCase{"slopRightEdgeExcluded", {138, 100}, 6, false},
                                           HitCase{"slopGrowsLeft", {62, 100}, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StageBoard, hitReturnsTheNewestAndSkipsUnplacedOrEmptyMarks)
{
    // The boxes span [68, 132) and [78, 142), so (105, 105) lies in both and the later mark wins.
    const StageMark older = stamp({100, 100}), newer = stamp({110, 110});
    StageBoard board{{older, newer}};
    EXPECT_EQ(board.hit({105, 105}, {}, 0), newer);

    // A box's empty middle hits it; an ink without points never does.
    StageBoard inks{{pen({{0, 0}, {100, 100}}), pen({})}};
    // The newest ink has no points and therefore no bounds, so the search has to pass over it and
    // go on to the older stroke.
    EXPECT_EQ(inks.hit({50, 50}, {}, 0), inks.marks[0]);

    // The centre (20, 30) is relative to window 7. Without an origin for that window the mark has
    // no place on screen and can't be hit, not even at its raw coordinates. With the origin (500,
    // 200) it sits at (520, 230).
    StageBoard pinned{{stamp({20, 30}, 64, StageAuthor::host(), StageAnchor::windowID(7))}};
    EXPECT_EQ(pinned.hit({20, 30}, {}, 0), std::nullopt);
    EXPECT_EQ(pinned.hit({520, 230}, {{7, QPointF(500, 200)}}, 0), pinned.marks[0]);
}

TEST(StageBoard, onScreenPlacesPinnedMarksByTheirWindow)
{
    const StageMark screen = stamp({1, 1});
    const StageMark on7 = stamp({20, 30}, 64, StageAuthor::host(), StageAnchor::windowID(7));
    const StageMark on9 = stamp({5, 5}, 64, StageAuthor::host(), StageAnchor::windowID(9));
    const StageBoard board{{on7, screen, on9}};

    EXPECT_EQ(board.pinnedWindows(), (QSet<quint32>{7, 9}));
    EXPECT_EQ(board.onScreen({}), QList<StageMark>{screen});

    // Window 9 has no origin in the map, so its mark is left out; the other two keep their order.
    // The placed copy changes only its coordinates and keeps id and anchor, so it can still be
    // matched to the stored mark.
    const auto placed = board.onScreen({{7, QPointF(500, 200)}});
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].stamp()->center, QPointF(520, 230));
    EXPECT_EQ(placed[0].id, on7.id);
    EXPECT_EQ(placed[0].anchor, on7.anchor);
    EXPECT_EQ(placed[1], screen);

    // local goes the other way, from screen to window coordinates: (520, 230) minus (500, 200) is
    // (20, 30). With the window's origin unknown there is no answer.
    EXPECT_EQ(StageBoard::local({520, 230}, on7.anchor, {{7, QPointF(500, 200)}}), QPointF(20, 30));
    EXPECT_EQ(StageBoard::local({520, 230}, on7.anchor, {}), std::nullopt);
}

// restored takes the earlier board, the present one and the ids withdrawn since. The earlier marks
// come first in their old order, followed by guest marks that are on the present board only.
TEST(StageBoard, restoringDoesNotBringBackWithdrawnGuestMarks)
{
    const StageMark host = pen({{0, 0}});
    const StageMark g1 = pen({{1, 1}}, guest3), g2 = pen({{2, 2}}, guest3), g3 = pen({{3, 3}}, guest3);
    const StageBoard before{{host, g1, g2}};
    // The presenter cleared; then g2 was withdrawn by its guest (while cleared, so gone anyway)
    // and g3 arrived. Undo brings back host and g1, keeps g3, and leaves g2 out.
    const StageBoard now{{g3}};
    EXPECT_EQ(StageBoard::restored(before, now, {g2.id}).marks, (QList<StageMark>{host, g1, g3}));
    // The presenter's own marks are never dropped by a guest's withdrawal list.
    EXPECT_EQ(StageBoard::restored(before, StageBoard{}, {host.id}).marks, (QList<StageMark>{host, g1, g2}));
}

// A change to a full board must not copy every mark to find what shows or what comes back.
TEST(StageBoard, aBoardOfUnpinnedHostMarksIsHandedOnWithoutACopy)
{
    // The board is const so that reading before.marks[0] does not detach the list, which would
    // spoil the sharing checks by itself.
    const StageBoard before{{pen({{0, 0}}), pen({{1, 1}}), stamp({2, 2})}};
    // QList shares its storage until one holder writes to it, and isSharedWith compares the
    // storage, not the contents. A copy with equal marks would therefore fail here, where a plain
    // comparison would pass.
    EXPECT_TRUE(before.onScreen({{7, QPointF(5, 5)}}).isSharedWith(before.marks));
    const StageBoard now{{pen({{0, 0}})}};
    // The host's mark on the present board is not carried over, so the result is exactly the
    // earlier list and can share it.
    EXPECT_TRUE(StageBoard::restored(before, now, {}).marks.isSharedWith(before.marks));
    EXPECT_TRUE(StageBoard::restored(before, now, {before.marks[0].id}).marks.isSharedWith(before.marks))
        << "a withdrawal names guests' marks only";

    // A guest's mark since, or a pinned one, still takes the long way, with the same answers.
    const StageMark g = pen({{3, 3}}, guest3);
    const StageBoard withGuest{{g}};
    EXPECT_EQ(StageBoard::restored(before, withGuest, {}).marks, before.marks + QList<StageMark>{g});
    // Placing a pinned mark changes its coordinates, so the result needs a list of its own.
    const StageBoard pinned{{stamp({20, 30}, 64, StageAuthor::host(), StageAnchor::windowID(7))}};
    EXPECT_FALSE(pinned.onScreen({{7, QPointF(500, 200)}}).isSharedWith(pinned.marks));
}

TEST(StageBoard, jsonRoundTripAndStrictness)
{
    const StageBoard board{{stamp({1, 2}), pen({{3, 4}}, guest3)}};
    EXPECT_EQ(StageBoard::fromJson(board.toJson()), board);
    // Unknown keys are ignored, but marks must be present, and a single mark that doesn't decode
    // fails the whole board.
    EXPECT_EQ(StageBoard::fromJson(parseObject(R"({"marks":[],"other":1})")), StageBoard{});
    EXPECT_EQ(StageBoard::fromJson(parseObject(R"({})")), std::nullopt);
    EXPECT_EQ(StageBoard::fromJson(parseObject(R"({"marks":[{}]})")), std::nullopt);
}

TEST(StageLimits, onlySaneMarksWithRoomAreAdmitted)
{
    // The stamps that exist are passed in as a predicate, so the limits can be tested without a
    // real set of stamps. Here only "tick" is known.
    const auto known = [](const QString& id) { return id == "tick"; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(StageLimits::isSane(pen({{0, 0}}), known));
    EXPECT_FALSE(StageLimits::isSane(pen({}), known));
    EXPECT_FALSE(StageLimits::isSane(pen({{0, nan}}), known));
    EXPECT_FALSE(StageLimits::isSane(pen({{inf, 0}}), known));
    EXPECT_FALSE(StageLimits::isSane(pen({{2e6, 0}}), known));
    EXPECT_FALSE(StageLimits::isSane(pen({{0, 0}}, guest3, 0.5), known));
    EXPECT_FALSE(StageLimits::isSane(pen({{0, 0}}, guest3, 25), known));
    // NaN needs its own check because every ordered comparison with it is false: a test such as
    // "below the minimum or above the maximum" would let it pass.
    EXPECT_FALSE(StageLimits::isSane(pen({{0, 0}}, guest3, nan), known));
    // The limit is inclusive: exactly maxPoints is admitted, one more is not.
    EXPECT_FALSE(StageLimits::isSane(pen(QList<QPointF>(StageLimits::maxPoints + 1, QPointF(1, 1))), known));
    EXPECT_TRUE(StageLimits::isSane(pen(QList<QPointF>(StageLimits::maxPoints, QPointF(1, 1))), known));
    EXPECT_TRUE(StageLimits::isSane(stamp({0, 0}, 56), known));
    EXPECT_FALSE(StageLimits::isSane(stamp({0, 0}, 241), known));
    EXPECT_FALSE(StageLimits::isSane(stamp({nan, 0}, 64), known));
    StageMark unknown = stamp({0, 0});
    std::get<StampMark>(unknown.content).stampID = "pack-x.y";
    EXPECT_FALSE(StageLimits::isSane(unknown, known));

    // The guest's share is used up first, which blocks guest 3 but neither guest 4 nor the host.
    // Host marks then fill the board to maxMarks, and from there on the host is refused as well.
    StageBoard board;
    for (int i = 0; i < StageLimits::maxMarksPerGuest; ++i)
        board.add(pen({{0, 0}}, guest3));
    EXPECT_FALSE(StageLimits::admits(board, pen({{0, 0}}, guest3), known));
    EXPECT_TRUE(StageLimits::admits(board, pen({{0, 0}}, StageAuthor::guestNumber(4)), known));
    EXPECT_TRUE(StageLimits::admits(board, pen({{0, 0}}), known));
    while (board.marks.size() < StageLimits::maxMarks)
        board.add(pen({{0, 0}}));
    EXPECT_FALSE(StageLimits::admits(board, pen({{0, 0}}), known));
}

TEST(StagePin, picksTheFrontmostOrdinaryWindowUnderThePoint)
{
    using W = StagePin::Window;
    const qint32 own = 100;
    // The list runs from front to back, and the first window that qualifies is taken. The first
    // four fail on one point each: a third value of 25 instead of 0, a last value equal to own, a
    // width of exactly 40, and a frame that doesn't contain (100, 100). The fifth is the answer
    // although it lies behind them.
    const QList<W> windows{
        W{1, QRectF(0, 0, 500, 500), 25, 50},    // a panel above everything
        W{2, QRectF(0, 0, 500, 500), 0, own},    // the Stage's own window
        W{3, QRectF(90, 90, 40, 300), 0, 50},    // exactly 40 wide
        W{4, QRectF(200, 200, 100, 100), 0, 50}, // not under the point
        W{5, QRectF(0, 0, 300, 300), 0, 51},
    };
    EXPECT_EQ(StagePin::window({100, 100}, windows, own), windows[4]);
    // The frame's right edge is outside.
    EXPECT_EQ(StagePin::window({300, 100}, windows.mid(4), own), std::nullopt);
    EXPECT_EQ(StagePin::window({100, 100}, {}, own), std::nullopt);
    // A frame of 41 by 41 is large enough, which together with the refused width of 40 places the
    // limit just above 40.
    EXPECT_EQ(StagePin::window({20, 20}, {W{6, QRectF(0, 0, 41, 41), 0, 50}}, own),
              (W{6, QRectF(0, 0, 41, 41), 0, 50}));
}
