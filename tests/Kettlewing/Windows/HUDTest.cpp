/*
 * Shows toasts through HUD::show and reads the live one back through HUD::panel, then checks where
 * it sits, its shape, its focus rules, how it is replaced and how it goes away. The current toast
 * is state that outlives a test body, so the fixture destroys what is left after each test. A
 * toast can be destroyed while events run, so the tests that wait for that hold it in a QPointer.
 * The wrapping test builds HUDView objects directly and shows nothing.
 */
#include "Kettlewing/Windows/HUD.h"

#include "Kettlewing/Windows/HUDView.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class HUDFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A toast given a time of 60 would still be up when the next test starts. The flush then
        // destroys a toast that was only scheduled for deletion, because no event loop runs
        // between tests.
        if (HUDView* p = HUD::panel()) delete p;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(HUDFixture, shouldSitCentredNinetyPointsAboveTheBottomOfTheScreenUnderThePointer)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The pointer chooses the screen, so it is put on the one whose available area is compared
    // below.
    QCursor::setPos(screen->geometry().center());
    HUD::show("Copied #D9992B", std::nullopt, QColor(217, 153, 43));
    HUDView* toast = HUD::panel();
    ASSERT_NE(toast, nullptr);
    const QRect visible = screen->availableGeometry();
    const QRect g = toast->geometry();
    // QRect::center() works in whole pixels, so an odd difference in widths can shift it by one.
    EXPECT_LE(std::abs(g.center().x() - visible.center().x()), 1);
    // QRect::bottom() is top + height - 1, so 1 is added on both sides to get the real edge. With
    // an available area of rows 0 to 1079 the toast must end at 1080 - 90 = 990.
    EXPECT_EQ(g.bottom() + 1, visible.bottom() + 1 - 90);
    EXPECT_EQ(toast->title(), "Copied #D9992B");
    EXPECT_FALSE(toast->detail().has_value());
    ASSERT_TRUE(toast->swatch().has_value());
    EXPECT_EQ(*toast->swatch(), QColor(217, 153, 43));
}

// Without a compositor the translucent corners would be a black box around the plate.
TEST_F(HUDFixture, withoutACompositorTheToastIsCutToItsRoundedPlate)
{
    auto compositing = std::make_shared<FakeCompositing>();
    Platform::install<Compositing>(compositing);
    // The same fake is switched between two shows, so the second toast must follow the new answer
    // and not the one the first toast got.
    for (const bool blending : {true, false}) {
        compositing->blending = blending;
        HUD::show("Copied 1 line", QString("hello"));
        HUDView* toast = HUD::panel();
        ASSERT_NE(toast, nullptr);
        // A widget without a mask gives an empty region here, which means that it is not cut at
        // all.
        const QRegion mask = toast->mask();
        if (blending) {
            EXPECT_TRUE(mask.isEmpty()) << "a compositor blends the corners itself";
            continue;
        }
        // The 10-point margin and the plate's rounded corners are cut away, its body stays.
        const QRect plate = toast->rect().adjusted(10, 10, -10, -10);
        // The point (2, 2) lies in the margin, while the plate's own corner (10, 10) is lost only
        // through the rounding.
        EXPECT_FALSE(mask.contains(QPoint(2, 2)));
        EXPECT_FALSE(mask.contains(plate.topLeft()));
        EXPECT_FALSE(mask.contains(plate.bottomRight()));
        EXPECT_TRUE(mask.contains(plate.center()));
        // One pixel inside the middle of the left and top edges the rounding has no effect, so a
        // mask cut too small fails here.
        EXPECT_TRUE(mask.contains(QPoint(plate.left() + 1, plate.center().y())));
        EXPECT_TRUE(mask.contains(QPoint(plate.center().x(), plate.top() + 1)));
        // Nothing grows inside the cut.
        EXPECT_EQ(toast->entrance(), 1.0);
    }
    // Takes the fake out again, since the fixture's TearDown leaves the platform services alone.
    Platform::install<Compositing>(nullptr);
}

TEST_F(HUDFixture, shouldNeverTakeFocusNorCatchClicks)
{
    HUD::show("Copied 1 line", QString("hello"));
    HUDView* toast = HUD::panel();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    // An activation would arrive as an event, so pending events are run before the active window
    // is compared.
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), toast);
}

TEST_F(HUDFixture, aNewToastShouldReplaceTheOldOneAtOnce)
{
    // With a time of 60 the first toast cannot expire during the test, so only the second show can
    // remove it.
    HUD::show("First", std::nullopt, std::nullopt, 60);
    QPointer<HUDView> first = HUD::panel();
    ASSERT_TRUE(first);
    HUD::show("Second", std::nullopt, std::nullopt, 60);
    // No events are run in between, so the old toast must be hidden or destroyed by the time
    // show() returns.
    EXPECT_TRUE(!first || !first->isVisible()) << "the old toast goes without a fade";
    ASSERT_NE(HUD::panel(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Second");
}

TEST_F(HUDFixture, theOldToastsHideShouldNeverTouchTheNewOne)
{
    // The first toast's hide fires at once and starts fading it out; the second arrives
    // while that fade runs and must survive its end.
    HUD::show("First", std::nullopt, std::nullopt, 0);
    QPointer<HUDView> first = HUD::panel();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first || first->windowOpacity() < 1.0; }, 2000));
    HUD::show("Second", std::nullopt, std::nullopt, 60);
    QPointer<HUDView> second = HUD::panel();
    ASSERT_TRUE(second);
    // Once the first toast is destroyed its fade has ended, so whatever that end does has already
    // been done when the second one is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second && second->windowOpacity() >= 1.0; }, 2000));
    EXPECT_TRUE(second->isVisible());
    // The end of the first toast must not clear the current panel, which by now is the second.
    EXPECT_EQ(HUD::panel(), second.data());
}

TEST_F(HUDFixture, aToastShouldGoByItselfAfterItsTime)
{
    HUD::show("Gone soon", std::nullopt, std::nullopt, 0.01);
    QPointer<HUDView> toast = HUD::panel();
    ASSERT_TRUE(toast);
    // The QPointer turns null only on destruction, so a toast that merely hides fails here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast; }, 3000));
    EXPECT_EQ(HUD::panel(), nullptr);
}

TEST_F(HUDFixture, aLongDetailShouldWrapAndGrowInHeightOnly)
{
    const HUDView shortOne("Copied 2 lines", QString("short"), std::nullopt, true);
    // 27 characters repeated 20 times make 540, far too many for a single line of the detail
    // column.
    const QString words = QString("lorem ipsum dolor sit amet ").repeated(20);
    const HUDView longOne("Copied 2 lines", words, std::nullopt, true);
    // The detail column is at most 360 wide; the rest is margins, the icon and its spacing.
    EXPECT_LE(longOne.sizeHint().width(), 360 + 2 * 10 + 2 * 16 + 22 + 10);
    EXPECT_GT(longOne.sizeHint().height(), shortOne.sizeHint().height() + 20);
}

} // namespace
