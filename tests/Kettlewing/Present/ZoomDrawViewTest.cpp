/*
 * Drives ZoomDrawView with keys, wheel and mouse, and checks its state and the pixels it paints.
 * Most tests use makeView, which needs no overlay; the last two open the real one through
 * present(). A view starts either following the pointer, when the zoom can change, or frozen, when
 * it stays. Picking a colour or pressing the mouse takes it from the first state to the second.
 * The tests of strokes mostly start frozen at zoom 1, where points in the view and in the still
 * coincide.
 */
#include "PresentFixture.h"

#include <QPainter>

namespace {

class ZoomDrawViewTest : public PresentFixture {
protected:
    // A view over an 800 × 600 still of four coloured quarters, not in any overlay.
    std::unique_ptr<ZoomDrawView> makeView(double zoom, bool frozen)
    {
        auto shot = Shot::fromImage(quadrants(800, 600), 1);
        auto view = std::make_unique<ZoomDrawView>(*shot, nullptr, zoom, frozen);
        // With the view as large as the still, zoom 1 maps each point onto itself, so strokes and
        // pixel checks can share one set of coordinates.
        view->resize(800, 600);
        return view;
    }

    // Calls the view's handler directly, without a window. The result tells whether the view
    // consumed the key; false leaves it to the window.
    static bool key(ZoomDrawView& view, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, modifiers, text);
        return view.key(&e);
    }

    // Moves in four equal steps: from x 100 to 300 the pointer passes 150, 200, 250 and 300. The
    // modifiers go with the press and the release, as QTest::mouseMove takes none.
    static void stroke(ZoomDrawView& view, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(&view, Qt::LeftButton, modifiers, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&view, from + (to - from) * i / 4);
        QTest::mouseRelease(&view, Qt::LeftButton, modifiers, to);
    }
};

TEST_F(ZoomDrawViewTest, zoomKeysStepWhileFollowingAndAreSwallowedOnceFrozen)
{
    auto view = makeView(2, false);
    struct Case {
        int key;
        QString text;
        double zoomAfter;
    };
    // From 2 the zoom goes 3, 4, 3, 4, 3 and back to 2, which is why the frozen pass below can run
    // the same rows and expect 2 throughout.
    const Case cases[] = {
        {Qt::Key_Plus, "+", 3}, {Qt::Key_Equal, "=", 4}, {Qt::Key_Minus, "-", 3},
        {Qt::Key_Up, {}, 4},    {Qt::Key_Down, {}, 3},   {Qt::Key_Down, {}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(key(*view, c.key, Qt::NoModifier, c.text));
        EXPECT_EQ(view->zoom(), c.zoomAfter) << c.key;
    }
    EXPECT_TRUE(key(*view, Qt::Key_R, Qt::NoModifier, "r"));
    ASSERT_TRUE(view->isFrozen()) << "a colour key freezes";
    // The keys must still return true although they change nothing, or they would go on to the
    // window. The scroll after the loop is far beyond the wheel's threshold and has no effect
    // either.
    for (const Case& c : cases) {
        EXPECT_TRUE(key(*view, c.key, Qt::NoModifier, c.text)) << "still consumed";
        EXPECT_EQ(view->zoom(), 2);
    }
    view->scroll(50);
    EXPECT_EQ(view->zoom(), 2);
}

TEST_F(ZoomDrawViewTest, keysNotInTheTableAreLeftToTheWindow)
{
    auto view = makeView(2, false);
    // Escape is among them because ending the overlay is the window's work, as
    // escEndsTheOverlayOnEveryDisplay shows.
    for (int k : {int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Tab), int(Qt::Key_Escape),
                  int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Q)})
        EXPECT_FALSE(key(*view, k)) << k;
    EXPECT_FALSE(view->isFrozen());
}

TEST_F(ZoomDrawViewTest, coloursHighlighterAndBoards)
{
    auto view = makeView(2, false);
    EXPECT_TRUE(key(*view, Qt::Key_H, Qt::NoModifier, "h"));
    EXPECT_TRUE(view->highlighter());
    EXPECT_FALSE(view->isFrozen()) << "the highlighter alone does not freeze";
    // A colour key works with Shift held as well. It ends the highlighter, and unlike H it freezes
    // the view.
    EXPECT_TRUE(key(*view, Qt::Key_B, Qt::ShiftModifier, "B"));
    EXPECT_EQ(view->drawing().color, "blue");
    EXPECT_FALSE(view->highlighter());
    EXPECT_TRUE(view->isFrozen());

    // The same board key switches its board on and off again. The other board's key replaces the
    // board directly, so W followed by K ends on black.
    EXPECT_TRUE(key(*view, Qt::Key_W));
    EXPECT_EQ(view->board(), QColor(Qt::white));
    EXPECT_TRUE(key(*view, Qt::Key_W));
    EXPECT_EQ(view->board(), std::nullopt);
    EXPECT_TRUE(key(*view, Qt::Key_W));
    EXPECT_TRUE(key(*view, Qt::Key_K));
    EXPECT_EQ(view->board(), QColor(Qt::black));
}

TEST_F(ZoomDrawViewTest, scrollStepsOnlyBeyondTwoPoints)
{
    auto view = makeView(2, false);
    // The limit itself does not count, in either direction. Small amounts are not added up: 1 and
    // 2 together would have passed it.
    for (double d : {1.0, 2.0, -2.0, 0.5})
        view->scroll(d);
    EXPECT_EQ(view->zoom(), 2);
    view->scroll(3);
    EXPECT_EQ(view->zoom(), 3);
    // One step per call, however far it scrolls: -15 takes 3 down to 2, as -3 would.
    view->scroll(-15);
    EXPECT_EQ(view->zoom(), 2);
    // A plain wheel notch has no pixel delta, just an angle delta of 120. It must count as one
    // step up.
    QWheelEvent notch(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &notch);
    EXPECT_EQ(view->zoom(), 3);
}

TEST_F(ZoomDrawViewTest, theMagnifiedCornerFillsTheView)
{
    auto view = makeView(2, false);
    // At zoom 2 the view shows a 400 × 300 part of the still. Near a corner that part stops at the
    // still's edge: for the pointer at (790, 590) it starts at (400, 300), the furthest it can go
    // within 800 × 600.
    view->hover({10, 10});
    QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), quadrantColour(true, true));
    EXPECT_EQ(shown.pixelColor(795, 595), quadrantColour(true, true))
        << "the top-left quarter fills the view";
    view->hover({790, 590});
    shown = view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), quadrantColour(false, false));
    EXPECT_EQ(view->source(), QRectF(400, 300, 400, 300));
}

TEST_F(ZoomDrawViewTest, theFirstFrameShowsTheSamePixelsAsLaterOnes)
{
    // A still whose neighbouring pixels all differ, so any change in how it is sampled shows.
    QImage still(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            still.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xff, (x * 5 + y * 71) & 0xff, (x ^ y) & 0xff));
    // 1.5 and 3 divide the width of 800 into 533.3 and 266.7 pixels, where a difference in
    // rounding between two ways of drawing would show; 2 divides it evenly.
    for (double zoom : {1.5, 2.0, 3.0}) {
        SCOPED_TRACE(zoom);
        auto view = std::make_unique<ZoomDrawView>(*Shot::fromImage(still, 1), nullptr, zoom, false);
        view->resize(800, 600);
        view->hover({313, 217});
        const QImage first = view->grab().toImage();
        // Whatever the first paint left in the queue runs here. If it changed how the still is
        // sampled, the second grab would differ from the first.
        QCoreApplication::processEvents();
        const QImage later = view->grab().toImage();
        EXPECT_EQ(first, later);
    }
}

TEST_F(ZoomDrawViewTest, theFirstPressFreezesAndLeavesARedDot)
{
    auto view = makeView(2, false);
    view->show();
    QTest::mouseMove(view.get(), QPoint(700, 500));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_TRUE(view->isFrozen());
    ASSERT_EQ(view->drawing().strokes.size(), 1);
    EXPECT_EQ(view->drawing().strokes[0].points.size(), 1);
    const QImage shown = view->grab().toImage();
    const QColor dot = shown.pixelColor(700, 500);
    EXPECT_GT(dot.red(), 200);
    // The quarter under the dot is white and passes the check on red by itself; the low green is
    // what proves the dot.
    EXPECT_LT(dot.green(), 120) << "red, over the white quarter the pointer magnified";
}

TEST_F(ZoomDrawViewTest, modifiersPickTheStrokeKindAndUndoEraseWork)
{
    auto view = makeView(1, true);
    view->show();
    stroke(*view, {100, 100}, {300, 100}, Qt::ShiftModifier);
    stroke(*view, {100, 200}, {300, 200}, Qt::AltModifier);
    stroke(*view, {100, 300}, {300, 400}, Qt::MetaModifier);
    ASSERT_EQ(view->drawing().strokes.size(), 3);
    EXPECT_EQ(view->drawing().strokes[0].kind, Stroke::Kind::line);
    // A line keeps its two ends, although four moves were sent on the way.
    EXPECT_EQ(view->drawing().strokes[0].points, (QList<QPointF>{{100, 100}, {300, 100}}));
    EXPECT_EQ(view->drawing().strokes[1].kind, Stroke::Kind::arrow);
    EXPECT_EQ(view->drawing().strokes[2].kind, Stroke::Kind::box);

    // Ctrl+Z and plain Z each take back one stroke. E removes all that are left, and an undo after
    // it brings nothing back.
    EXPECT_TRUE(key(*view, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(view->drawing().strokes.size(), 2);
    EXPECT_TRUE(key(*view, Qt::Key_Z));
    EXPECT_EQ(view->drawing().strokes.size(), 1);
    EXPECT_TRUE(key(*view, Qt::Key_E));
    EXPECT_TRUE(view->drawing().strokes.isEmpty());
    EXPECT_TRUE(key(*view, Qt::Key_Z));
    EXPECT_TRUE(view->drawing().strokes.isEmpty());

    // The highlighter wins over any modifier: a wide translucent stroke.
    EXPECT_TRUE(key(*view, Qt::Key_H));
    stroke(*view, {100, 500}, {400, 500}, Qt::MetaModifier);
    ASSERT_EQ(view->drawing().strokes.size(), 1);
    EXPECT_EQ(view->drawing().strokes[0].kind, Stroke::Kind::highlighter);
    EXPECT_EQ(view->drawing().strokes[0].width, 16);
    // Both checks are needed: the blue shows that the still comes through the stroke, the red
    // above the green that the stroke is there at all.
    const QColor over = view->grab().toImage().pixelColor(250, 500);
    EXPECT_GT(over.blue(), 100) << "the blue quarter shows through the highlighter";
    EXPECT_GT(over.red(), over.green());
}

TEST_F(ZoomDrawViewTest, boardsKeepTheStrokes)
{
    auto view = makeView(1, true);
    view->show();
    EXPECT_TRUE(key(*view, Qt::Key_G));
    stroke(*view, {100, 100}, {300, 100}, Qt::ShiftModifier);
    // The board is put up after the stroke was drawn. The pixel away from the line must be the
    // board, and the one on the line must still be green.
    EXPECT_TRUE(key(*view, Qt::Key_K));
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(600, 500), QColor(Qt::black));
    const QColor line = shown.pixelColor(200, 100);
    EXPECT_GT(line.green(), 150);
    EXPECT_LT(line.red(), 60);
}

TEST_F(ZoomDrawViewTest, strokesWithoutPointsOrWithUnknownColoursDrawNothing)
{
    QImage canvas(50, 50, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter lives in a block of its own because it has to finish before the canvas is
        // read.
        QPainter p(&canvas);
        ZoomDrawView::drawStroke(p, Stroke{Stroke::Kind::pen, "purple", 4, {{10, 10}, {40, 40}}});
        ZoomDrawView::drawStroke(p, Stroke{Stroke::Kind::line, "red", 4, {}});
    }
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(canvas.pixel(x, y), 0u) << x << "," << y;
    {
        QPainter p(&canvas);
        ZoomDrawView::drawStroke(p, Stroke{Stroke::Kind::pen, "red", 4, {{25, 25}}});
    }
    EXPECT_NE(canvas.pixel(25, 25), 0u) << "a one-point pen stroke is a dot";
}

// A click's dot is as wide as the pen, as its stroke would be: no wider than what the view
// repaints of it, so it leaves nothing behind as the stroke goes on from it.
TEST_F(ZoomDrawViewTest, aDotIsAsWideAsThePen)
{
    QImage canvas(60, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        ZoomDrawView::drawStroke(p, Stroke{Stroke::Kind::pen, "red", 12, {{30, 30}}});
    }
    // A pen of 12 reaches 6 from its centre. 0 and 4 lie inside and must be opaque, 8 and 11
    // outside and must be empty; the smoothed edge between them is not checked. A dot of radius 12
    // would have covered all four.
    for (const int off : {0, 4})
        EXPECT_EQ(qAlpha(canvas.pixel(30 + off, 30)), 255) << off << " right of the click";
    for (const int off : {8, 11})
        EXPECT_EQ(qAlpha(canvas.pixel(30 + off, 30)), 0)
            << off << " right of the click, past the pen's half width";
}

// With two displays the keys and the wheel act on the display under the pointer, whichever
// view appeared last.
TEST_F(ZoomDrawViewTest, keysActOnTheDisplayUnderThePointer)
{
    if (QGuiApplication::screens().size() != 2)
        GTEST_SKIP() << "needs the two-monitor offscreen configuration";
    // The second display starts at x = 800, so 900 is 100 pixels into it, as the pointer() check
    // below confirms.
    QCursor::setPos(900, 100);
    present().setStartZoom(2);
    Overlay* overlay = openWith([this] { present().zoom(); });
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->windows().size(), 2);
    ZoomDrawView* left = viewOf(overlay, 0);
    ZoomDrawView* right = viewOf(overlay, 1);
    EXPECT_EQ(right->pointer(), QPointF(100, 100));
    // The key goes to the left window while the pointer is on the right, so the view that changes
    // shows which of the two decides. The second half swaps the sides.
    EXPECT_TRUE(press(overlay->windows()[0], Qt::Key_Plus, Qt::NoModifier, "+"));
    EXPECT_EQ(right->zoom(), 3);
    EXPECT_EQ(left->zoom(), 2);
    QCursor::setPos(100, 100);
    EXPECT_TRUE(press(overlay->windows()[1], Qt::Key_R, Qt::NoModifier, "r"));
    EXPECT_TRUE(left->isFrozen());
    EXPECT_FALSE(right->isFrozen());
}

TEST_F(ZoomDrawViewTest, escEndsTheOverlayOnEveryDisplay)
{
    Overlay* overlay = openWith([this] { present().zoom(); });
    ASSERT_NE(overlay, nullptr);
    // The guard turns null when the overlay is deleted, so the last check tells a deleted overlay
    // from one that is merely no longer current.
    QPointer<Overlay> guard = overlay;
    press(overlay->windows()[0], Qt::Key_Escape);
    settle();
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_TRUE(!guard);
}

} // namespace
