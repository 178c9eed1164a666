/*
 * Tests the ruler from its text formatting up to whole gestures. Measurements start as distances
 * in pixels from the pointer to the nearest edges, or as a dragged box in points, become a label,
 * and the points part of that label goes to the clipboard. The static formatting and copying
 * functions are tested with tables, without an overlay; the rest opens a ruler over a made-up
 * still and drives its press, drag, release and key handling. Mode and tolerance live in the
 * shared ScreenTools object, so changing them there affects a ruler that is already open.
 */
#include "Kettlewing/Screen/ScreenRulerOverlay.h"
#include "Platform/Fake/FakeKeyLayout.h"
#include "ScreenTestSupport.h"

#include <QKeyEvent>

namespace {

// The edges are given in pixels as left, right, top and bottom, not counting the pointer's own
// pixel. The scale turns the sums into points.
struct SpacingCase {
    const char* name;
    RulerMode mode;
    PixelBuffer::Edges edges;
    double scale;
    const char* label;
};

class SpacingText : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingText, shouldCountThePointerPixel)
{
    const SpacingCase& c = GetParam();
    EXPECT_EQ(ScreenRulerOverlay::spacingText(c.mode, c.edges, c.scale).toStdString(), c.label);
}

// A width is left + right + 1, the extra one being the pointer's pixel: 200 + 2823 + 1 = 3024 px,
// and at scale 2 that is 1512 pt. At scale 1 points and pixels are equal, so the pixel part is
// left out. Horizontal and vertical use just their own pair of edges.
INSTANTIATE_TEST_SUITE_P(
    ScreenRuler, SpacingText,
    ::testing::Values(
        SpacingCase{"wholeRetinaDisplay",
                    RulerMode::spacing,
                    {200, 2823, 200, 1763},
                    2,
                    "1512 \u00D7 982 pt  (3024 \u00D7 1964 px)"},
        SpacingCase{"buttonAtScaleTwo",
                    RulerMode::spacing,
                    {40, 59, 10, 29},
                    2,
                    "50 \u00D7 20 pt  (100 \u00D7 40 px)"},
        SpacingCase{"scaleOneHasNoPixels", RulerMode::spacing, {60, 59, 20, 19}, 1, "120 \u00D7 40 pt"},
        SpacingCase{"horizontal", RulerMode::horizontal, {60, 59, 3, 3}, 2, "60 pt \u00B7 120 px"},
        SpacingCase{"vertical", RulerMode::vertical, {60, 59, 50, 69}, 1, "120 pt"},
        SpacingCase{"boundsFallsBackToTheBox", RulerMode::bounds, {0, 0, 0, 0}, 1, "1 \u00D7 1 pt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The copied text is the label up to and including "pt". When that leaves something out, the
// detail repeats the whole label; when the label is points only, the detail is nullopt.
struct CopyCase {
    const char* name;
    QString label;
    QString copied;
    std::optional<QString> detail;
};

class RulerCopy : public ScreenFixture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(RulerCopy, shouldCopyThePointsPartAndShowTheRestAsDetail)
{
    ScreenRulerOverlay::copy(GetParam().label);
    EXPECT_EQ(clipboardText(), GetParam().copied);
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Copied " + GetParam().copied);
    EXPECT_EQ(HUD::panel()->detail(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    ScreenRuler, RulerCopy,
    ::testing::Values(CopyCase{"box", "1512 \u00D7 982 pt  (3024 \u00D7 1964 px)", "1512 \u00D7 982 pt",
                               QString("1512 \u00D7 982 pt  (3024 \u00D7 1964 px)")},
                      CopyCase{"length", "60 pt \u00B7 120 px", "60 pt", QString("60 pt \u00B7 120 px")},
                      CopyCase{"scaleOne", "120 \u00D7 40 pt", "120 \u00D7 40 pt", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class RulerFixture : public ScreenFixture {
protected:
    ScreenRulerOverlay* openRuler(QImage image, double scale)
    {
        grab->setImages({image}, scale);
        Overlay* overlay = openWith([this] { tools->measure(); });
        // Null if no overlay opened or if its first window holds some other view, which the tests
        // check before going on.
        return overlay ? qobject_cast<ScreenRulerOverlay*>(overlay->windows()[0]->content()) : nullptr;
    }

    static bool press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        e.ignore();
        QCoreApplication::sendEvent(window, &e);
        return e.isAccepted();
    }
};

TEST_F(RulerFixture, aClickOnAUniformRetinaStillShouldCopyTheWholeDisplay)
{
    ScreenRulerOverlay* view = openRuler(filled(3024, 1964, Qt::white), 2);
    ASSERT_NE(view, nullptr);
    // Nothing stops the walk on a plain still, so it runs to the borders. Point 100 is pixel 200,
    // which leaves 3024 - 1 - 200 = 2823 to the right and 1964 - 1 - 200 = 1763 below.
    EXPECT_EQ(view->edgesAt(QPointF(100, 100)), (PixelBuffer::Edges{200, 2823, 200, 1763}));
    // The pointer position has to be set before the click, because the ruler copies nothing
    // without one.
    view->setPoint(QPointF(100, 100));
    view->press(QPointF(100, 100));
    view->release(QPointF(100, 100));
    EXPECT_EQ(clipboardText(), "1512 \u00D7 982 pt");
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Copied 1512 \u00D7 982 pt");
    EXPECT_NE(Overlay::current(), nullptr) << "the ruler stays open after copying";
}

TEST_F(RulerFixture, toleranceShouldDecideWhereTheWalkStops)
{
    // A grey run with a step of 80 two pixels right of the start.
    QImage image = filled(20, 5, QColor(100, 100, 100));
    // Columns 0 to 11 have the value 100 and columns 12 to 19 have 180.
    for (int x = 12; x < 20; ++x)
        for (int y = 0; y < 5; ++y)
            image.setPixelColor(x, y, QColor(180, 180, 180));
    ScreenRulerOverlay* view = openRuler(image, 1);
    ASSERT_NE(view, nullptr);
    tools->setRulerTolerance(0);
    // The walk starts in column 10 and may enter only column 11, so the distance is 1.
    EXPECT_EQ(view->edgesAt(QPointF(10.5, 2)).right, 1);
    tools->setRulerTolerance(80.9);
    // A tolerance just above the step of 80 lets the walk cross it and reach the last column: 19 -
    // 10 = 9.
    EXPECT_EQ(view->edgesAt(QPointF(10.5, 2)).right, 9);
    tools->setRulerTolerance(79);
    // 79 is just below the step, so the walk stops in front of it again. The change takes effect
    // on the open view.
    EXPECT_EQ(view->edgesAt(QPointF(10.5, 2)).right, 1);
}

TEST_F(RulerFixture, aClickWithoutAPointerCopiesNothing)
{
    ScreenRulerOverlay* view = openRuler(filled(200, 100, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    // The same press and release as in the tests that copy, but without a setPoint() before them.
    view->press(QPointF(10, 10));
    view->release(QPointF(10, 10));
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_EQ(HUD::panel(), nullptr);
}

// The label is expected for every box, even one that is too small to copy. A copied value of
// "before" means that the clipboard kept its old text.
struct BoundsCase {
    const char* name;
    QPointF from;
    QPointF to;
    const char* label;
    const char* copied;
};

class BoundsDrag : public RulerFixture, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(BoundsDrag, shouldLabelTheBoxAndCopyOnlyBoxesWiderThanTwoPoints)
{
    tools->setRulerMode(RulerMode::bounds);
    ScreenRulerOverlay* view = openRuler(filled(800, 600, Qt::white), 2);
    ASSERT_NE(view, nullptr);
    view->press(GetParam().from);
    view->dragTo(GetParam().to);
    view->release(GetParam().to);
    ASSERT_TRUE(view->box().has_value());
    // The box is held in points and doubled for the pixel part. Dragging from (300, 200) back to
    // (100, 100) still gives a positive 200 × 100.
    EXPECT_EQ(ScreenRulerOverlay::boxText(*view->box(), 2).toStdString(), GetParam().label);
    EXPECT_EQ(clipboardText().toStdString(), GetParam().copied);
    EXPECT_TRUE(view->box().has_value()) << "the box stays until the next drag";
}

INSTANTIATE_TEST_SUITE_P(
    ScreenRuler, BoundsDrag,
    ::testing::Values(
        BoundsCase{"reverseDrag",
                   {300, 200},
                   {100, 100},
                   "200 \u00D7 100 pt  (400 \u00D7 200 px)",
                   "200 \u00D7 100 pt"},
        BoundsCase{
            "twoPointsWideIsNotCopied", {10, 10}, {12, 200}, "2 \u00D7 190 pt  (4 \u00D7 380 px)", "before"},
        BoundsCase{"plainClick", {50, 50}, {50, 50}, "0 \u00D7 0 pt  (0 \u00D7 0 px)", "before"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RulerFixture, aNewDragStartsANewBox)
{
    tools->setRulerMode(RulerMode::bounds);
    ScreenRulerOverlay* view = openRuler(filled(800, 600, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    view->press({10, 10});
    view->dragTo({50, 50});
    view->release({50, 50});
    view->press({100, 100});
    view->dragTo({130, 120});
    // Checked in the middle of the drag, before a release: the second press already dropped the
    // old box and its starting corner.
    EXPECT_EQ(*view->box(), QRectF(100, 100, 30, 20));
}

TEST_F(RulerFixture, digitKeysShouldSwitchModesStoreThemAndClearTheBox)
{
    ScreenRulerOverlay* view = openRuler(filled(800, 600, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    QCursor::setPos(view->window()->mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(press(view->window(), Qt::Key_2));
    EXPECT_EQ(tools->rulerMode(), RulerMode::bounds);
    // The mode is stored as text, at the moment it changes.
    EXPECT_EQ(store->value("ruler.mode"), QJsonValue("bounds"));
    view->press({10, 10});
    view->dragTo({50, 50});
    view->release({50, 50});
    ASSERT_TRUE(view->box().has_value());
    view->setPoint(QPointF(20, 20));
    EXPECT_TRUE(press(view->window(), Qt::Key_4));
    EXPECT_EQ(tools->rulerMode(), RulerMode::vertical);
    EXPECT_FALSE(view->box().has_value());
    EXPECT_EQ(view->point(), QPointF(20, 20)) << "the pointer position stays";
    // There are four modes, so 5 is left for others to handle. The keypad's 1 is refused too; had
    // it been taken, the mode would now be spacing.
    EXPECT_FALSE(press(view->window(), Qt::Key_5));
    EXPECT_FALSE(press(view->window(), Qt::Key_1, Qt::KeypadModifier));
    EXPECT_EQ(tools->rulerMode(), RulerMode::vertical);

    // A second object has only the store to learn the mode from.
    const ScreenTools next;
    EXPECT_EQ(next.rulerMode(), RulerMode::vertical) << "the next ruler starts in the chosen mode";
}

TEST_F(RulerFixture, numberRowKeysShouldFollowThePhysicalKeysOnAnAzertyLayout)
{
    // An AZERTY layout: the number row sends &é"' without Shift; X keycodes 10 to 13 are the
    // keys 1 to 4 (virtual key codes 18 to 21) whatever they print.
    auto layout = std::make_shared<FakeKeyLayout>();
    // Maps scan codes to key codes. The last pair is a letter key, there to show that a key
    // outside the number row is not taken for a mode.
    layout->nativeCodes = {{10, 18}, {11, 19}, {12, 20}, {13, 21}, {24, 12}};
    Platform::install<KeyLayout>(layout);
    ScreenRulerOverlay* view = openRuler(filled(800, 600, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    auto pressNative = [&](Qt::Key key, quint32 scanCode, const QString& text) {
        // The scan code goes in as its own argument beside the Qt key and the text, so the event
        // carries both what the key prints and where it sits.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0, text);
        e.ignore();
        QCoreApplication::sendEvent(view->window(), &e);
        return e.isAccepted();
    };
    // Scan code 12 maps to 20, the third key of the row, so the printed quotation mark still
    // selects the third mode.
    EXPECT_TRUE(pressNative(Qt::Key_QuoteDbl, 12, QStringLiteral("\"")));
    EXPECT_EQ(tools->rulerMode(), RulerMode::horizontal);
    EXPECT_TRUE(pressNative(Qt::Key_Ampersand, 10, QStringLiteral("&")));
    EXPECT_EQ(tools->rulerMode(), RulerMode::spacing);
    EXPECT_TRUE(pressNative(Qt::Key_Apostrophe, 13, QStringLiteral("'")));
    EXPECT_EQ(tools->rulerMode(), RulerMode::vertical);
    EXPECT_FALSE(pressNative(Qt::Key_A, 24, QStringLiteral("a")));
    EXPECT_EQ(tools->rulerMode(), RulerMode::vertical);
}

TEST_F(RulerFixture, modeBarButtonsShouldSelectTheirMode)
{
    ScreenRulerOverlay* view = openRuler(filled(800, 600, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    const QList<QRectF> buttons = view->modeButtons();
    ASSERT_EQ(buttons.size(), 4);
    // The buttons come in the same order as the digit keys, so index 2 is the mode of key 3.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, buttons[2].center().toPoint());
    EXPECT_EQ(tools->rulerMode(), RulerMode::horizontal);
    EXPECT_EQ(clipboardText(), "before") << "a button press is not a measurement";
}

TEST_F(RulerFixture, escShouldEndTheRulerAndKeepTheLastCopy)
{
    ScreenRulerOverlay* view = openRuler(filled(200, 100, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    view->setPoint(QPointF(10, 10));
    view->press({10, 10});
    view->release({10, 10});
    QTest::keyClick(view->window(), Qt::Key_Escape);
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_EQ(clipboardText(), "200 \u00D7 100 pt");
}

TEST_F(RulerFixture, aStoredToleranceThatIsHugeShouldMeasureSafely)
{
    // The stored value has to be in place before the new ScreenTools is made, since that object
    // replaces the fixture's and reads the setting afresh.
    store->setValue("ruler.tolerance", 1e300);
    tools = std::make_unique<ScreenTools>();
    ScreenRulerOverlay* view = openRuler(filled(30, 20, Qt::white), 1);
    ASSERT_NE(view, nullptr);
    // 1e300 is far beyond the range of an int, so it must be limited before a conversion to one.
    // The walk still ends at the borders: 30 - 1 - 5 = 24 to the right and 20 - 1 - 5 = 14 below.
    EXPECT_EQ(view->edgesAt(QPointF(5, 5)), (PixelBuffer::Edges{5, 24, 5, 14}));
    // With a point set, drawing the view also has to cope with the huge tolerance.
    view->setPoint(QPointF(5, 5));
    (void)view->grab();
}

} // namespace
