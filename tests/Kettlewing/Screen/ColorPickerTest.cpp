/*
 * Tests the colour picker in two layers. The first calls static geometry functions with plain
 * numbers: the mapping from view points to image pixels, and the place of the loupe beside the
 * pointer. The second opens an overlay over a made-up still, takes the picker view from its first
 * window, sets the point directly and then sends keys or clicks. Results are read back from the
 * clipboard, the colour history, the store, the toast and the drawn view, so a test can show what
 * was picked or that nothing changed.
 */
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "ScreenTestSupport.h"

#include <QKeyEvent>

namespace {

TEST(ColorPickerMath, pixelUnderAPointIsTruncatedAfterScaling)
{
    // Scaling comes first: 100.7 × 2 = 201.4 gives 201, whereas truncating before scaling would
    // give 200 and read the neighbouring pixel.
    EXPECT_EQ(OverlayView::pixelAt(QPointF(100.7, 50.2), 2), QPoint(201, 100));
    // Truncation goes toward zero, so -0.2 lands on pixel 0; rounding down would give -1.
    EXPECT_EQ(OverlayView::pixelAt(QPointF(-0.2, 3.9), 1), QPoint(0, 3));
    EXPECT_EQ(OverlayView::pixelAt(QPointF(-1.6, 0), 1), QPoint(-1, 0));
    // Far-off points stay representable; reads clamp them to the edge anyway.
    const QPoint far = OverlayView::pixelAt(QPointF(1e300, -1e300), 2);
    // 1e300 does not fit an int, and converting such a double directly is undefined in C++, so the
    // value has to be bounded first. Only the sign and the rough size are checked, not the exact
    // bound.
    EXPECT_GT(far.x(), 100000);
    EXPECT_LT(far.y(), -100000);
}

struct LoupeCase {
    const char* name;
    QPointF pointer;
    QPointF origin;
};

class LoupePlacement : public ::testing::TestWithParam<LoupeCase> {};

TEST_P(LoupePlacement, shouldFlipOnlyWhereItWouldLeaveTheMonitor)
{
    const QSizeF size(1512, 982);
    EXPECT_EQ(ColorPickerOverlay::loupeOrigin(GetParam().pointer, size), GetParam().origin);
}

// The expected numbers follow from a gap of 24 and a loupe of 130 × 184 points. At x = 1358 the
// right edge is 1358 + 24 + 130 = 1512, which still fits; at 1359 it would be 1513, so the loupe
// flips to 1359 - 154 = 1205. The axes flip independently, and only the corner case flips both.
INSTANTIATE_TEST_SUITE_P(
    ColorPicker, LoupePlacement,
    ::testing::Values(LoupeCase{"roomEverywhere", QPointF(100, 100), QPointF(124, 124)},
                      LoupeCase{"nearTheRightEdge", QPointF(1512 - 100, 10), QPointF(1512 - 254, 34)},
                      LoupeCase{"nearTheBottomEdge", QPointF(10, 982 - 100), QPointF(34, 982 - 308)},
                      LoupeCase{"exactlyFitsRight", QPointF(1512 - 154, 10), QPointF(1512 - 130, 34)},
                      LoupeCase{"onePointTooFarRight", QPointF(1512 - 153, 10), QPointF(1512 - 153 - 154, 34)},
                      LoupeCase{"exactlyFitsBelow", QPointF(10, 982 - 208), QPointF(34, 982 - 184)},
                      LoupeCase{"bottomRightCorner", QPointF(1500, 970), QPointF(1346, 762)}),
    [](const auto& info) { return std::string(info.param.name); });

class ColorPickerFixture : public ScreenFixture {
protected:
    // One monitor of 200 × 100 points at scale 2, brass with a red pixel at (201, 100).
    ColorPickerOverlay* openPicker()
    {
        QImage image = filled(400, 200, QColor(217, 153, 43));
        image.setPixelColor(201, 100, QColor(255, 0, 0));
        grab->setImages({image}, 2);
        Overlay* overlay = openWith([this] { tools->pickColor(); });
        if (!overlay)
            return nullptr;
        return qobject_cast<ColorPickerOverlay*>(overlay->windows()[0]->content());
    }

    static bool press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        // A new event starts out accepted, so it is ignored first; a true result then means that a
        // handler really took the key.
        e.ignore();
        QCoreApplication::sendEvent(window, &e);
        return e.isAccepted();
    }
};

TEST_F(ColorPickerFixture, arrowsShouldMoveOneDisplayPixelAndShiftTen)
{
    ColorPickerOverlay* view = openPicker();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->window();
    view->setPoint(QPointF(100, 50));
    QCursor::setPos(window->mapToGlobal(QPoint(100, 50)));
    EXPECT_TRUE(press(window, Qt::Key_Right));
    // At scale 2 one display pixel is half a point, so Shift's ten pixels are 5 points.
    EXPECT_EQ(*view->point(), QPointF(100.5, 50));
    EXPECT_TRUE(press(window, Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(*view->point(), QPointF(100.5, 55));
    EXPECT_TRUE(press(window, Qt::Key_Left));
    EXPECT_TRUE(press(window, Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(*view->point(), QPointF(100, 50));
    // No limit: beyond the monitor the loupe reads the edge pixels.
    for (int i = 0; i < 30; ++i)
        press(window, Qt::Key_Left, Qt::ShiftModifier);
    // Thirty steps of 5 points from x = 100 end near -50, well left of the still.
    EXPECT_LT(view->point()->x(), 0);
    EXPECT_EQ(view->colorAt(*view->point()), RGB8(217, 153, 43));
}

TEST_F(ColorPickerFixture, keysWithoutAPointShouldNotBeConsumed)
{
    ColorPickerOverlay* view = openPicker();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->point().has_value());
    EXPECT_FALSE(press(view->window(), Qt::Key_Return) && Overlay::current() == nullptr);
    EXPECT_NE(Overlay::current(), nullptr) << "Return without a point must not pick";
    EXPECT_EQ(clipboardText(), "before");
    // Calling pick() directly bypasses the key handling, so pick() itself has to do nothing
    // without a point.
    view->pick();
    EXPECT_NE(Overlay::current(), nullptr);
    EXPECT_TRUE(tools->colorHistory().isEmpty());
}

TEST_F(ColorPickerFixture, returnShouldEndTheOverlayThenRememberAndCopyInTheChosenFormat)
{
    tools->setColorFormat(ColorFormat::cssRGB);
    tools->remember(RGB8(1, 2, 3));
    ColorPickerOverlay* view = openPicker();
    ASSERT_NE(view, nullptr);
    QPointer<Overlay> overlay = Overlay::current();
    bool endedBeforeToast = false;
    // Samples the toast at the moment of the signal: true only if the overlay ended before a panel
    // was up.
    QObject::connect(overlay, &Overlay::ended, [&] { endedBeforeToast = HUD::panel() == nullptr; });
    // This point maps to the red pixel (201, 100), while the cursor's whole point (100, 50) maps
    // to (200, 100), which is brass. Copying red therefore shows that the fraction in the view's
    // own point was used.
    view->setPoint(QPointF(100.7, 50.2));
    QCursor::setPos(view->window()->mapToGlobal(QPoint(100, 50)));
    EXPECT_TRUE(press(view->window(), Qt::Key_Return));
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_TRUE(endedBeforeToast);
    EXPECT_EQ(clipboardText(), "rgb(255, 0, 0)");
    ASSERT_EQ(tools->colorHistory().size(), 2);
    EXPECT_EQ(tools->colorHistory().front(), RGB8(255, 0, 0));
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Copied rgb(255, 0, 0)");
    EXPECT_EQ(HUD::panel()->swatch(), QColor(255, 0, 0));
}

TEST_F(ColorPickerFixture, aClickShouldPickTheColourUnderThePointer)
{
    ColorPickerOverlay* view = openPicker();
    ASSERT_NE(view, nullptr);
    QTest::mouseMove(view, QPoint(30, 30));
    view->setPoint(QPointF(30, 30));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_EQ(Overlay::current(), nullptr);
    // 217, 153 and 43 are D9, 99 and 2B in hex.
    EXPECT_EQ(clipboardText(), "#D9992B");
}

TEST_F(ColorPickerFixture, escShouldLeaveTheClipboardAndTheRecentColoursAlone)
{
    ColorPickerOverlay* view = openPicker();
    ASSERT_NE(view, nullptr);
    view->setPoint(QPointF(10, 10));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_TRUE(tools->colorHistory().isEmpty());
    // Cancelling must not write the key at all, not even with an empty list.
    EXPECT_FALSE(store->contains("color.history"));
}

TEST_F(ColorPickerFixture, theLoupeShouldDrawThePixelsAroundThePointer)
{
    QImage image = filled(800, 600, QColor(217, 153, 43));
    image.setPixelColor(201, 100, QColor(255, 0, 0));
    grab->setImages({image}, 2);
    Overlay* overlay = openWith([this] { tools->pickColor(); });
    ASSERT_NE(overlay, nullptr);
    auto* view = qobject_cast<ColorPickerOverlay*>(overlay->windows()[0]->content());
    ASSERT_NE(view, nullptr);
    view->setPoint(QPointF(100.7, 50.2));
    const QImage drawn = view->grab().toImage();
    // The red pixel fills exactly the centre cell of the grid: one 10-point square on the
    // grid's middle row.
    const QPointF origin = ColorPickerOverlay::loupeOrigin(QPointF(100.7, 50.2), QSizeF(400, 300));
    // The still is 400 × 300 points, so nothing flips and the origin is (124.7, 74.2). Adding 65,
    // half the loupe's width of 130, gives row 139.
    const int row = int(origin.y() + 65);
    int first = -1, last = -1;
    for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.pixelColor(x, row) == QColor(255, 0, 0)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    ASSERT_GE(first, 0);
    // Up to two columns of the cell may differ from pure red, which leaves room for its borders.
    EXPECT_GE(last - first + 1, 8);
    EXPECT_LE(last - first + 1, 10);
    // Cells are 10 points wide, so six columns left of the first red one is inside the
    // neighbouring cell.
    EXPECT_EQ(drawn.pixelColor(first - 6, row), QColor(217, 153, 43));
}

} // namespace
