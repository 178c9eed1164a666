/*
 * Tests click rings, crosshairs and the pointer spotlight, with their hot keys, options page and
 * card rows, against fakes for the pointer, the compositor and the global keys. The tests switch a
 * feature on, feed presses and moves into the fake pointer, and read back the windows that
 * MouseTools shows. The fake also counts the watches on the pointer, which shows whether a feature
 * let go of it when turned off. Without a blending compositor, rings and crosshairs cut their
 * windows to shape with a mask, so the mask is what those tests look at. Rings and spotlights go
 * away by themselves, so their end is waited for in the event loop.
 */
#include "Kettlewing/MouseTools/MouseTools.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/MouseTools/MouseMenuRows.h"
#include "Kettlewing/MouseTools/MouseOverlays.h"
#include "Kettlewing/MouseTools/MouseToolsEntry.h"
#include "Kettlewing/MouseTools/MouseToolsOptions.h"
#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fading rings, closing spotlights and delayed rows move on only while events are handled, so the
// wait runs the event loop instead of sleeping. Callers pass a shorter limit where the moment
// itself is part of what they check.
template <typename F> bool waitFor(F done, int ms = 4000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

// Without a panel this gives an empty string, so a test can check that nothing was announced by
// comparing with QString().
QString toast()
{
    HUDView* t = HUD::panel();
    return t ? t->title() : QString();
}

class MouseToolsFixture : public ::testing::Test {
protected:
    // The order matters: stopAll puts up a toast of its own when highlighting was on, so the panel
    // is deleted after it. The other way round, that toast would still be there for the next test.
    void TearDown() override
    {
        tools.stopAll();
        if (HUDView* p = HUD::panel()) delete p;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    FakePointerEvents pointer;
    FakeCompositing compositing;
    // Shared with the HotKeyCenter below; the fixture keeps its own pointer so that a test can
    // press keys.
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center{keys};
    QPointF at{200, 150};
    // Declared last because it refers to the members above, which are then built before it and
    // destroyed after it. The function reads `at` whenever it is called, so it gives the position
    // of that moment.
    MouseTools tools{pointer, compositing, center, [this] { return at; }};
};

TEST_F(MouseToolsFixture, HighlightingWatchesClicksOnlyWhileOnAndSaysSo)
{
    tools.toggleHighlight();
    EXPECT_TRUE(tools.highlighting());
    EXPECT_EQ(pointer.watching(), 1);
    EXPECT_FALSE(pointer.watchingMotion()) << "clicks need no motion";
    EXPECT_EQ(toast(), QStringLiteral("Click highlighting on"));
    tools.toggleHighlight();
    EXPECT_FALSE(tools.highlighting());
    EXPECT_EQ(pointer.watching(), 0);
    EXPECT_EQ(toast(), QStringLiteral("Click highlighting off"));
}

TEST(MouseToolsWithoutPointerEvents, highlightingCrosshairsAndTheSpotlightAreRefusedWithTheReason)
{
    // A session that shows the app no other app's pointer (Wayland): the watch gives nothing.
    auto probe = std::make_shared<FakePermissionProbe>();
    // %1 stands for the end of the sentence, which differs by feature: the three texts expected
    // below are this one with three endings.
    probe->refusal = QStringLiteral("This session doesn't let Kettlewing %1.");
    // Installed for the whole program and not just for this test, which is why the test ends with
    // Platform::reset; otherwise later tests would meet the same refusal.
    Platform::install<PermissionProbe>(probe);
    auto nothing = PointerEvents::unavailable();
    FakeCompositing compositing;
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    MouseTools tools{*nothing, compositing, center, [] { return QPointF(10, 10); }};
    tools.toggleHighlight();
    EXPECT_FALSE(tools.highlighting());
    tools.toggleCrosshairs();
    EXPECT_FALSE(tools.crosshairs());
    // The place it knows is where the pointer last was over the app's own windows.
    tools.findPointer();
    EXPECT_TRUE(tools.spotlights().isEmpty());
    const auto windows = ToolWindows::openWindows();
    ASSERT_EQ(windows.size(), 3);
    QStringList said;
    // The list is a copy, so closing the windows while walking it doesn't disturb the loop. They
    // are expected in the order of the calls above: clicks, crosshairs, spotlight.
    for (QWidget* w : windows) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Mouse Tools can't work here"));
        if (auto* gate = w->findChild<GateView*>()) said << gate->howToGrant()->text();
        w->close();
    }
    EXPECT_EQ(said,
              (QStringList{
                  QStringLiteral("This session doesn't let Kettlewing see other apps\u2019 clicks."),
                  QStringLiteral("This session doesn't let Kettlewing follow the pointer over other apps."),
                  QStringLiteral(
                      "This session doesn't let Kettlewing see where the pointer is over other apps.")}));
    EXPECT_NE(toast(), QStringLiteral("Click highlighting on"));
    if (HUDView* p = HUD::panel()) delete p;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Platform::reset();
}

TEST_F(MouseToolsFixture, LeftAndRightPressesRingAtTheClickOtherButtonsDoNot)
{
    tools.toggleHighlight();
    // Buttons carry their X11 numbers: 1 is the left, 2 the middle and 3 the right one, and 4 is a
    // step of the wheel.
    pointer.press({300, 400}, 1);
    ASSERT_EQ(tools.ringsShown().size(), 1);
    ClickRing* left = tools.ringsShown().first();
    // A ring's window is 70 on each side with the click in its middle: 300 − 35 = 265 and 400 − 35
    // = 365. The second ring follows in the same way, from 50, 60 to 15, 25.
    EXPECT_EQ(left->geometry(), QRect(265, 365, 70, 70));
    EXPECT_EQ(left->color(), ClickRing::leftColor());
    pointer.press({50, 60}, 3);
    ASSERT_EQ(tools.ringsShown().size(), 2);
    EXPECT_EQ(tools.ringsShown().last()->color(), ClickRing::rightColor());
    EXPECT_EQ(tools.ringsShown().last()->geometry(), QRect(15, 25, 70, 70));
    // Releases, the middle button and the wheel draw nothing.
    pointer.release({300, 400}, 1);
    pointer.press({10, 10}, 2);
    pointer.press({10, 10}, 4);
    EXPECT_EQ(tools.ringsShown().size(), 2);
    // The rings go by themselves and are shown again at the next clicks.
    ASSERT_TRUE(waitFor([&] { return tools.ringsShown().isEmpty(); }));
    // Two quick clicks need two windows at once. Both idle ones are taken up again, so after four
    // clicks in all there are still two windows made.
    pointer.press({100, 100}, 1);
    pointer.press({120, 100}, 1);
    EXPECT_EQ(tools.ringsShown().size(), 2);
    EXPECT_EQ(tools.ringsMade(), 2) << "a ring window was made for a click while others were idle";
}

TEST_F(MouseToolsFixture, WithoutACompositorARingCutsItsWindowToTheRing)
{
    compositing.blending = false;
    tools.toggleHighlight();
    pointer.press({300, 300}, 1);
    // value(0) gives null for an empty list, so a missing ring ends in the check below instead of
    // a read past the end.
    ClickRing* ring = tools.ringsShown().value(0);
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->mask().isEmpty());
    // 35, 35 is the centre of the window of 70 × 70.
    EXPECT_FALSE(ring->mask().contains(QPoint(35, 35))) << "the middle of the ring must stay see-through";
}

// The ring fades by thinning its stipple, as a blended one fades by its opacity.
TEST_F(MouseToolsFixture, WithoutACompositorARingThinsAsItFades)
{
    compositing.blending = false;
    tools.toggleHighlight();
    pointer.press({300, 300}, 1);
    ClickRing* ring = tools.ringsShown().value(0);
    ASSERT_NE(ring, nullptr);
    // Counts the pixels the mask leaves visible. The rectangles of a QRegion don't overlap, so
    // their areas can simply be added up.
    const auto kept = [&] {
        qsizetype n = 0;
        for (const QRect& r : ring->mask())
            n += qsizetype(r.width()) * r.height();
        return n;
    };
    // The pixels of the ring's 4-point band as it stands now.
    const auto band = [&] {
        // The length of the band's centre line times its width of 4. That line runs 2 points
        // inside the edge and grows from 0.3 of its full radius to all of it. With a side of 70
        // the full radius is 33, so the band has about 249 pixels at the start and 829 at the end.
        return 2 * 3.14159 * (ClickRing::side - 4) / 2.0 * (0.3 + 0.7 * ring->grown()) * 4;
    };
    EXPECT_GT(double(kept()), 0.8 * band()) << "the new ring shows whole";
    // Late in its life the ring must have lost more than half of its band. It may also vanish
    // between two polls on a slow machine; then there is nothing left to measure, and the test is
    // skipped rather than failed.
    ASSERT_TRUE(waitFor([&] { return ring->grown() > 0.7 || !ring->isVisible(); }));
    if (!ring->isVisible()) GTEST_SKIP() << "the ring went before it was seen fading";
    EXPECT_LT(double(kept()), 0.5 * band()) << "the fading ring kept its pixels";
}

// Lines and rings made for one desktop follow a compositor that starts or stops.
TEST_F(MouseToolsFixture, CrosshairsFollowACompositorThatStartsOrStops)
{
    tools.toggleCrosshairs();
    CrossWindow* w = tools.crossWindows().value(0);
    ASSERT_NE(w, nullptr);
    // An empty mask means that the window isn't cut at all, as is right while a compositor blends
    // it.
    EXPECT_TRUE(w->mask().isEmpty());
    compositing.set(false);
    // Turns the pointer's place on the desktop into one inside this window, which starts at the
    // top left of its display. Without it the strips below would miss the lines on a display that
    // doesn't begin at 0, 0.
    const QPoint at = (QPointF(200, 150) - QPointF(w->screenFrame().topLeft())).toPoint();
    // Read straight after the change with no events run, so the new shape must be in place by the
    // time set() returns.
    const QRegion shape = w->mask();
    // The strips lie at the top and left edges of the display, away from the pointer, so they also
    // show that the lines reach that far.
    EXPECT_TRUE(shape.intersects(QRect(at.x() - 2, 0, 4, 40))) << "the upright line";
    EXPECT_TRUE(shape.intersects(QRect(0, at.y() - 2, 40, 4))) << "the level line";
    EXPECT_FALSE(shape.intersects(QRect(at.x() + 10, at.y() + 10, 100, 100)));
    compositing.set(true);
    EXPECT_TRUE(w->mask().isEmpty());
}

// The spotlight dims a still of the display instead of blacking it out: its window is whole.
TEST_F(MouseToolsFixture, WithoutACompositorTheSpotlightDimsAStillOfTheDisplay)
{
    compositing.blending = false;
    tools.findPointer();
    const auto shown = tools.spotlights();
    ASSERT_FALSE(shown.isEmpty());
    for (SpotlightWindow* w : shown) {
        EXPECT_TRUE(w->mask().isEmpty()) << "the dimming was cut away";
        // Closed here rather than left to fade, so the test needn't wait for it.
        w->close();
    }
}

TEST_F(MouseToolsFixture, CrosshairsFollowMotionAndStayStillWhenThePointerIs)
{
    tools.toggleCrosshairs();
    EXPECT_TRUE(tools.crosshairs());
    EXPECT_TRUE(pointer.watchingMotion());
    EXPECT_EQ(tools.crossWindows().size(), QGuiApplication::screens().size());
    EXPECT_EQ(tools.crossAt(), QPointF(200, 150));
    // The first move leaves 200, 150 and counts; the two after it repeat the same point and must
    // not.
    pointer.move({210, 160});
    pointer.move({210, 160});
    pointer.move({210, 160});
    EXPECT_EQ(tools.crossMoves(), 1) << "an unmoved pointer was published again";
    EXPECT_EQ(tools.crossAt(), QPointF(210, 160));
    CrossWindow* w = tools.crossWindows().first();
    EXPECT_TRUE(w->showsLines());
    // Off the display, the lines go.
    const QRect screen = w->screenFrame();
    // 500 points past the corner of this display. Just this window is asked afterwards, so it
    // doesn't matter whether another display lies there.
    pointer.move(QPointF(screen.right() + 500, screen.bottom() + 500));
    EXPECT_FALSE(w->showsLines());

    tools.toggleCrosshairs();
    EXPECT_FALSE(tools.crosshairs());
    EXPECT_EQ(pointer.watching(), 0);
    EXPECT_TRUE(tools.crossWindows().isEmpty());
}

TEST_F(MouseToolsFixture, StopAllTurnsEverythingOffAndToastsOnlyForHighlighting)
{
    tools.toggleCrosshairs();
    // Clears away a toast that may have come before, so the empty text below means that stopAll
    // itself said nothing.
    if (HUDView* p = HUD::panel()) delete p;
    tools.stopAll();
    EXPECT_FALSE(tools.crosshairs());
    EXPECT_EQ(toast(), QString());
    // A second call with nothing switched on must be just as quiet.
    tools.stopAll();
    EXPECT_EQ(toast(), QString());
    tools.toggleHighlight();
    tools.toggleCrosshairs();
    tools.stopAll();
    EXPECT_FALSE(tools.highlighting());
    EXPECT_FALSE(tools.crosshairs());
    EXPECT_EQ(toast(), QStringLiteral("Click highlighting off"));
    EXPECT_EQ(pointer.watching(), 0);
}

TEST_F(MouseToolsFixture, FindingThePointerTwiceShowsTwoSpotlightsThatEachGo)
{
    tools.findPointer();
    tools.findPointer();
    // A copied list of pointers, good only until the spotlights delete themselves. That is why the
    // radius is polled with a limit that ends before they go, and why the last wait asks the tools
    // for their own list instead.
    const auto shown = tools.spotlights();
    // The second call adds a window for each display and doesn't replace those of the first.
    ASSERT_EQ(shown.size(), 2 * QGuiApplication::screens().size());
    EXPECT_TRUE(shown.first()->hasHole());
    // The hole closes in to 70 points, then the spotlight fades and goes at about 1.9 s.
    ASSERT_TRUE(waitFor([&] { return shown.first()->radius() == SpotlightWindow::endRadius; }, 1500));
    EXPECT_TRUE(waitFor([&] { return tools.spotlights().isEmpty(); }, 4000));
}

TEST_F(MouseToolsFixture, ExtraKeysAreHeldWhileTheToolIsOnAndToggleItsFeatures)
{
    ToolRegistry table;
    Caddow caddow(center, table);
    // The tool is off, so nothing may be held yet. Switching it on or off is followed by another
    // applyKeys each time, as that is the call which brings the held keys in line with the tool's
    // state.
    tools.applyKeys(caddow);
    EXPECT_FALSE(center.isExtraRegistered(QStringLiteral("mouseHighlight")));
    caddow.setOn(ToolID::mouseTools, true);
    tools.applyKeys(caddow);
    ASSERT_TRUE(center.isExtraRegistered(QStringLiteral("mouseHighlight")));
    ASSERT_TRUE(center.isExtraRegistered(QStringLiteral("mouseCross")));
    // The key codes come from the table of defaults, so the test keeps pressing the right keys
    // when a default changes.
    const auto& extras = DefaultShortcuts::extras();
    ASSERT_TRUE(keys->press(Shortcut{extras.at("mouseHighlight").keyCode, DefaultShortcuts::held}));
    ASSERT_TRUE(keys->press(Shortcut{extras.at("mouseCross").keyCode, DefaultShortcuts::held}));
    EXPECT_TRUE(waitFor([&] { return tools.highlighting() && tools.crosshairs(); }));
    caddow.setOn(ToolID::mouseTools, false);
    tools.applyKeys(caddow);
    EXPECT_FALSE(center.isExtraRegistered(QStringLiteral("mouseHighlight")));
    EXPECT_FALSE(center.isExtraRegistered(QStringLiteral("mouseCross")));
}

TEST_F(MouseToolsFixture, TheOptionsBoxesAndTheCardRowsFollowTheTools)
{
    MouseToolsOptions options(tools);
    // Keys are written with symbols: the page says which key ⌘ is here.
    auto* legend = options.findChild<QLabel*>(QStringLiteral("keyLegend"));
    ASSERT_TRUE(legend);
    EXPECT_TRUE(legend->text().contains(QStringLiteral("⌘ is the Super key")));
    // Rows and options page are both built before anything is switched on, so what they show later
    // must come from following the tools.
    MouseMenuRows rows(tools);
    EXPECT_EQ(rows.highlightRow()->title(), QStringLiteral("Highlight Clicks"));
    EXPECT_EQ(rows.highlightRow()->symbol(), QStringLiteral("circle.dashed"));
    EXPECT_EQ(rows.crossRow()->title(), QStringLiteral("Crosshairs"));

    // A hot key elsewhere ticks the box and changes the row.
    tools.toggleHighlight();
    EXPECT_TRUE(options.highlightBox()->isChecked());
    EXPECT_EQ(rows.highlightRow()->title(), QStringLiteral("Stop Highlighting Clicks"));
    EXPECT_EQ(rows.highlightRow()->symbol(), QStringLiteral("checkmark.circle.fill"));

    // The box toggles, then shows what the tools say.
    options.crossBox()->click();
    EXPECT_TRUE(tools.crosshairs());
    EXPECT_TRUE(options.crossBox()->isChecked());
    EXPECT_EQ(rows.crossRow()->title(), QStringLiteral("Hide Crosshairs"));
    // Highlighting was switched on without this box, so the click turns it off only because the
    // box had been ticked to match.
    options.highlightBox()->click();
    EXPECT_FALSE(tools.highlighting());
    EXPECT_FALSE(options.highlightBox()->isChecked());

    // A card row runs its action a moment after the click.
    rows.crossRow()->click();
    // The box above had put the crosshairs up. They must still stand right after the click, as the
    // row waits before it acts, and then be gone within a second.
    EXPECT_TRUE(tools.crosshairs());
    EXPECT_TRUE(waitFor([&] { return !tools.crosshairs(); }, 1000));

    options.findButton()->click();
    EXPECT_TRUE(tools.spotlights().isEmpty())
        << "the spotlight came before the settings could get out of the way";
    EXPECT_TRUE(waitFor([&] { return !tools.spotlights().isEmpty(); }, 2000));
}

TEST(MouseToolsEntry, RegistersItsRowAndItems)
{
    ToolRegistry table;
    registerMouseTools(table);
    const ToolRegistration& r = table[ToolID::mouseTools];
    EXPECT_TRUE(r.start && r.stop && r.run && r.pane && r.menuItem);
    EXPECT_EQ(r.menuRow, QStringLiteral("Find the Pointer"));
    // Asks only that there is a help text and leaves its wording open, while the row's title is
    // fixed word for word.
    EXPECT_FALSE(r.shortcutHelp.isEmpty());
}

} // namespace
