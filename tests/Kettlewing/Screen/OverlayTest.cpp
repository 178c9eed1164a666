/*
 * Tests the life of an overlay, from begin() through the permission check and the capture to its
 * windows and end(). The fake grabber can hold, fail or release a capture, which lets the tests
 * end or restart an overlay at different stages and check that late results are dropped. State
 * shared by the whole application is watched along the way: the current overlay, the override
 * cursor, the toast panel and the window raised afterwards. Later parts run the three screen tools
 * through their registry rows, and check how the hint and the toast come in with and without
 * reduced motion.
 */
#include "Platform/Fake/FakeRunningApps.h"
#include "ScreenTestSupport.h"

#include <QKeyEvent>
#include <QLabel>

namespace {

class OverlayFixture : public ScreenFixture {
protected:
    // A plain view per monitor that records what it was made with.
    Overlay::Content labels()
    {
        // The lambda holds a pointer to the fixture, so it must not run once the fixture is gone.
        // The frame's x as label text tells the monitors apart.
        return [this](const Shot& shot, Overlay&) -> QWidget* {
            ++built;
            return new QLabel(QString::number(shot.frame.x()));
        };
    }

    Overlay* openLabels()
    {
        // The ruler's ID is used for every overlay opened here, whichever tool a test is about.
        return openWith([this] { Overlay::begin(ToolID::screenRuler, Qt::CrossCursor, labels()); });
    }

    // Counts the content views made. Zero after a begin() means that the overlay never got as far
    // as filling its windows.
    int built = 0;
};

TEST_F(OverlayFixture, shouldOpenOneWindowPerStillOverItsFrame)
{
    grab->setImages({filled(200, 100, Qt::red), filled(300, 150, Qt::blue)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->windows().size(), 2);
    EXPECT_EQ(overlay->windows()[0]->geometry(), QRect(0, 0, 200, 100));
    // The frames stand side by side, so the second starts at x = 200, where the first one ends.
    EXPECT_EQ(overlay->windows()[1]->geometry(), QRect(200, 0, 300, 150));
    EXPECT_TRUE(overlay->windows()[0]->isVisible());
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(overlay->cursorPushed());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
}

TEST_F(OverlayFixture, beginWhileAnOverlayIsCurrentShouldDoNothing)
{
    grab->setImages({filled(100, 100, Qt::red)});
    // Holding the capture keeps the overlay in its in-between state: already current, but still
    // without windows. A second begin() has to be refused there as well as later, when the windows
    // are up.
    grab->hold(true);
    Overlay::begin(ToolID::colorPicker, Qt::CrossCursor, labels());
    Overlay* first = Overlay::current();
    ASSERT_NE(first, nullptr);
    Overlay::begin(ToolID::textExtractor, Qt::CrossCursor, labels());
    EXPECT_EQ(Overlay::current(), first);
    EXPECT_EQ(grab->captureCount(), 1);
    // The refused begin() must return before it asks for the permission, not just before it
    // captures.
    EXPECT_EQ(asked.size(), 1);
    grab->release();
    // The windows arrive only after the capture is released, so the test has to wait for them
    // before trying the third begin().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->windows().isEmpty(); }, 2000));
    Overlay::begin(ToolID::textExtractor, Qt::CrossCursor, labels());
    EXPECT_EQ(grab->captureCount(), 1);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(HUD::panel(), nullptr);
}

TEST_F(OverlayFixture, withoutScreenRecordingTheGateWindowOpensInstead)
{
    // The refusal is decided before anything is set up: no overlay becomes current and no capture
    // is made. The toast stays away too, since the gate window already tells the user what is
    // missing.
    grantScreen(false);
    Overlay::begin(ToolID::textExtractor, Qt::CrossCursor, labels());
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_EQ(asked, QList<Permission>{Permission::screenRecording});
    EXPECT_EQ(grab->captureCount(), 0);
    settle();
    EXPECT_EQ(HUD::panel(), nullptr);
    bool gateShown = false;
    // begin() hands back no pointer to the gate, so it is looked for among the top-level windows
    // by its title, which depends on both the permission and the tool.
    for (QWidget* w : QApplication::topLevelWidgets())
        gateShown |= w->isVisible() && w->windowTitle() == PermissionGate::title(Permission::screenRecording,
                                                                                 ToolID::textExtractor);
    EXPECT_TRUE(gateShown);

    // Asked again at the next begin, never from a stored answer.
    grantScreen(true);
    grab->setImages({filled(10, 10, Qt::red)});
    EXPECT_NE(openLabels(), nullptr);
}

// Two ways for a capture to give nothing: it reports an error, or it succeeds with an empty list.
// Only the first has a text to show, so the detail is nullopt for the second and the error field
// is not read.
struct CaptureFailureCase {
    const char* name;
    bool fail;
    const char* error;
    std::optional<QString> detail;
};

class CaptureFailure : public OverlayFixture, public ::testing::WithParamInterface<CaptureFailureCase> {};

TEST_P(CaptureFailure, shouldEndTheOverlayAndSayItCouldNotSeeTheScreen)
{
    const CaptureFailureCase& c = GetParam();
    if (c.fail)
        grab->failWith(c.error);
    else
        grab->setShots({});
    Overlay::begin(ToolID::colorPicker, Qt::CrossCursor, labels());
    // The overlay is current right after begin() even though the capture is going to fail, because
    // the failure arrives later through the event loop. The QPointer turns null by itself if the
    // overlay is deleted.
    QPointer<Overlay> overlay = Overlay::current();
    ASSERT_TRUE(overlay);
    // The toast is the visible sign that the failure was handled, so the checks on the ended
    // overlay come after it.
    ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 2000));
    EXPECT_EQ(Overlay::current(), nullptr);
    EXPECT_EQ(HUD::panel()->title(), "Couldn't see the screen");
    EXPECT_EQ(HUD::panel()->detail(), c.detail);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A new overlay can follow at once.
    grab->setImages({filled(10, 10, Qt::red)});
    EXPECT_NE(openLabels(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Overlay, CaptureFailure,
                         ::testing::Values(CaptureFailureCase{"noStillAtAll", false, "", std::nullopt},
                                           CaptureFailureCase{"captureError", true,
                                                              "The X server refused the capture.",
                                                              QString("The X server refused the capture.")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayFixture, anOverlayEndedDuringItsCaptureShouldNeverOpenItsWindows)
{
    grab->setImages({filled(100, 100, Qt::red)});
    grab->hold(true);
    int opened = 0;
    Overlay::begin(ToolID::screenRuler, Qt::CrossCursor, labels());
    QPointer<Overlay> overlay = Overlay::current();
    ASSERT_TRUE(overlay);
    // Counts the signal as well as the views, so the test would also notice an overlay that
    // announced itself without building content.
    QObject::connect(overlay, &Overlay::opened, [&] { ++opened; });
    overlay->end();
    EXPECT_EQ(Overlay::current(), nullptr);
    // The capture finishes after its overlay has ended. Its result must be dropped: using it would
    // put up windows and a cursor that no current overlay could take down again.
    grab->release();
    settle();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<OverlayWindow*>(w), nullptr) << "an overlay window was left on screen";
}

// The windows take the keyboard behind the window manager's back; once they close, the manager
// is asked to make the window active before active again. An overlay that never showed took
// nothing and gives nothing back; one opened over our own window has nothing to give back to.
TEST_F(OverlayFixture, endingShouldHandTheFocusBackToTheWindowActiveBeforeOnceWindowsShowed)
{
    auto apps = std::make_shared<FakeRunningApps>();
    // Window 7 belongs to another process, 42, and window 8 to this one. The process ID is what
    // makes the difference in the last part of the test.
    apps->desktopWindows = {
        DesktopWindow{7, QRectF(0, 0, 100, 100), 0, 42, QStringLiteral("Notes"), {}},
        DesktopWindow{8, QRectF(0, 0, 100, 100), 0, apps->ownPid, QStringLiteral("ours"), {}}};
    apps->focused = 7;
    Platform::install<RunningApps>(apps);
    grab->setImages({filled(100, 100, Qt::red)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    // Nothing is focused any more by the time the overlay ends, so 7 can only be raised if it was
    // remembered earlier.
    apps->focused = 0;
    overlay->end();
    overlay->end();
    EXPECT_EQ(apps->raised, std::vector<quint32>{7}) << "once";

    apps->raised.clear();
    apps->focused = 7;
    // Holding the capture makes the overlay end before it had a window, with 7 focused as in the
    // first part. The only difference is that nothing was shown, so nothing may be raised.
    grab->hold(true);
    Overlay::begin(ToolID::screenRuler, Qt::CrossCursor, labels());
    ASSERT_NE(Overlay::current(), nullptr);
    Overlay::current()->end();
    grab->release();
    settle();
    EXPECT_TRUE(apps->raised.empty()) << "ended while capturing";

    grab->hold(false);
    apps->focused = 8;
    overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    overlay->end();
    EXPECT_TRUE(apps->raised.empty()) << "over one of our own windows";
}

TEST_F(OverlayFixture, aCaptureThatNeverFinishesShouldBeGivenUp)
{
    grab->setImages({filled(100, 100, Qt::red)});
    grab->hold(true);
    // 20 ms is far below the 2000 ms waited for below, so the held capture runs into the limit
    // quickly. It is set before begin() so that it already applies to this capture.
    Overlay::setWatchdogSeconds(0.02);
    Overlay::begin(ToolID::screenRuler, Qt::CrossCursor, labels());
    ASSERT_NE(Overlay::current(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 2000));
    // The user is told, not only the log.
    ASSERT_TRUE(QTest::qWaitFor([] { return HUD::panel() != nullptr; }, 2000));
    EXPECT_EQ(HUD::panel()->title(), "Couldn't see the screen");
    EXPECT_EQ(HUD::panel()->detail(), QString("The screen capture took too long."));
    // The capture still completes after it was given up, and that late result must not build
    // views.
    grab->release();
    settle();
    EXPECT_EQ(built, 0);
}

TEST_F(OverlayFixture, endingTwiceShouldPopTheCursorOnce)
{
    // Override cursors form a stack. With a wait cursor underneath, a second pop would remove it
    // and be noticed; on an empty stack an extra pop would leave no trace.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    grab->setImages({filled(100, 100, Qt::red)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    overlay->end();
    overlay->end();
    EXPECT_EQ(Overlay::current(), nullptr);
    // The overlay is still read after end(), so end() must not delete it on the spot.
    EXPECT_TRUE(overlay->windows().isEmpty());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Takes off the test's own cursor, since the stack belongs to the application and would carry
    // over into later tests.
    QGuiApplication::restoreOverrideCursor();
}

TEST_F(OverlayFixture, escShouldEndTheOverlayUnlessTheHandlerTakesIt)
{
    grab->setImages({filled(100, 100, Qt::red), filled(100, 100, Qt::blue)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    int handled = 0;
    overlay->setKeyHandler([&](QKeyEvent* e) {
        ++handled;
        // Returning true means the key was taken. The first Esc raises the count to 1 and is
        // taken, so the overlay stays; the second makes it 2, the handler returns false and the
        // overlay ends.
        return e->key() == Qt::Key_Escape && handled == 1;
    });
    QTest::keyClick(overlay->windows()[1], Qt::Key_Escape);
    EXPECT_EQ(Overlay::current(), overlay) << "a handler that takes Esc keeps the overlay";
    QTest::keyClick(overlay->windows()[0], Qt::Key_Escape);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(Overlay::current(), nullptr);
}

TEST_F(OverlayFixture, escWithoutHandlerEndsAndIsNeverPassedOn)
{
    grab->setImages({filled(100, 100, Qt::red)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    QTest::keyClick(overlay->windows()[0], Qt::Key_Escape);
    EXPECT_EQ(Overlay::current(), nullptr);

    // A stray overlay window with no current overlay swallows Esc.
    OverlayWindow stray;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Ignored beforehand, so the accepted state checked below can only come from the window. An
    // Esc that was not accepted could travel on to another receiver.
    esc.ignore();
    QCoreApplication::sendEvent(&stray, &esc);
    EXPECT_TRUE(esc.isAccepted());
}

TEST_F(OverlayFixture, aNewKeyHandlerShouldReplaceTheOldOneOnEveryWindow)
{
    grab->setImages({filled(100, 100, Qt::red), filled(100, 100, Qt::blue)});
    Overlay* overlay = openLabels();
    ASSERT_NE(overlay, nullptr);
    int first = 0, second = 0;
    // The comparison is always true after the increment, so both handlers count and take the key.
    // If the old handler were still called first, it would show up in its count.
    overlay->setKeyHandler([&](QKeyEvent*) { return ++first > 0; });
    overlay->setKeyHandler([&](QKeyEvent*) { return ++second > 0; });
    QTest::keyClick(overlay->windows()[0], Qt::Key_A);
    QTest::keyClick(overlay->windows()[1], Qt::Key_B);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

struct KeyWindowCase {
    const char* name;
    QPoint pointer;
    int index;
};

class KeyWindow : public ::testing::TestWithParam<KeyWindowCase> {};

TEST_P(KeyWindow, shouldBeTheFrameHoldingThePointer)
{
    // The second monitor is shorter, which leaves a gap below it: y = 800 is one past its last
    // row, 799. A QRect of width 1920 starting at 0 holds x from 0 to 1919, so x = 1920 already
    // belongs to the second frame. A pointer in neither frame gives index 0, so there is always a
    // window to take the keys.
    const QList<QRect> frames{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
    EXPECT_EQ(Overlay::keyWindowIndex(frames, GetParam().pointer), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Overlay, KeyWindow,
                         ::testing::Values(KeyWindowCase{"onTheFirst", QPoint(100, 100), 0},
                                           KeyWindowCase{"onTheSecond", QPoint(2000, 100), 1},
                                           KeyWindowCase{"firstPixelOfTheSecond", QPoint(1920, 0), 1},
                                           KeyWindowCase{"lastPixelOfTheFirst", QPoint(1919, 1079), 0},
                                           KeyWindowCase{"belowTheSecondFallsBackToFirst", QPoint(2000, 800),
                                                         0},
                                           KeyWindowCase{"outsideEverything", QPoint(-5, -5), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"

namespace {

// Runs each test once per screen tool, with the tool's ID as the parameter and as the key of its
// registry row.
class ScreenToolRows : public OverlayFixture, public ::testing::WithParamInterface<ToolID> {};

TEST_P(ScreenToolRows, stoppingAnyScreenToolShouldEndWhicheverOverlayIsOpen)
{
    ToolRegistry table;
    registerColorPicker(table);
    registerTextExtractor(table);
    registerScreenRuler(table);
    HotKeyCenter hotKeys{std::make_shared<FakeGlobalHotKeys>()};
    Caddow caddow(hotKeys, table);
    grab->setImages({filled(50, 50, Qt::red)});
    // This overlay was begun with the ruler's ID, so the other two tools have to stop an overlay
    // that is not their own.
    ASSERT_NE(openLabels(), nullptr);
    ASSERT_TRUE(table[GetParam()].stop);
    // These rows have a stop and a run action but leave start empty.
    EXPECT_FALSE(table[GetParam()].start);
    table[GetParam()].stop(caddow);
    EXPECT_EQ(Overlay::current(), nullptr);
    // With nothing open, stopping does nothing.
    table[GetParam()].stop(caddow);
}

TEST_P(ScreenToolRows, runningShouldOpenTheToolsOwnOverlayWithTheCrosshair)
{
    ToolRegistry table;
    registerColorPicker(table);
    registerTextExtractor(table);
    registerScreenRuler(table);
    HotKeyCenter hotKeys{std::make_shared<FakeGlobalHotKeys>()};
    Caddow caddow(hotKeys, table);
    grab->setImages({filled(120, 80, Qt::green), filled(60, 80, Qt::blue)});
    ASSERT_TRUE(table[GetParam()].run);
    Overlay* overlay = openWith([&] { table[GetParam()].run(caddow); });
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(asked, QList<Permission>{Permission::screenRecording});
    ASSERT_EQ(overlay->windows().size(), 2);
    const char* view = GetParam() == ToolID::colorPicker     ? "ColorPickerOverlay"
                       : GetParam() == ToolID::textExtractor ? "TextExtractorOverlay"
                                                             : "ScreenRulerOverlay";
    // Class names are compared as text through the meta-object, so each monitor's content is
    // checked against the exact class, not merely a base class.
    for (OverlayWindow* window : overlay->windows())
        EXPECT_STREQ(window->content()->metaObject()->className(), view);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Running again while it is open starts nothing new.
    table[GetParam()].run(caddow);
    EXPECT_EQ(Overlay::current(), overlay);
    EXPECT_EQ(grab->captureCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Overlay, ScreenToolRows,
                         ::testing::Values(ToolID::colorPicker, ToolID::textExtractor, ToolID::screenRuler),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

} // namespace

#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Screen/OverlayView.h"

namespace {

// The desktop's "reduce motion" (as the app reads it, once) decides how the hint capsule and
// the toast come in.
class ScreenMotion : public OverlayFixture, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        // The setting is static and would outlast the test, so it is put back even when an
        // assertion ended the test early.
        Motion::setReduceMotion(false);
        OverlayFixture::TearDown();
    }
};

TEST_P(ScreenMotion, theHintAndTheToastShouldComeInPlaceOnlyWhenMotionIsReduced)
{
    const bool reduce = GetParam();
    Motion::setReduceMotion(reduce);
    grab->setImages({filled(300, 200, Qt::gray)});
    Overlay* overlay = openWith([this] { tools->extractText(); });
    ASSERT_NE(overlay, nullptr);
    auto* view = qobject_cast<OverlayView*>(overlay->windows().value(0)->content());
    ASSERT_NE(view, nullptr);
    if (reduce) {
        EXPECT_EQ(view->hintShown(), 1.0) << "in place and opaque from the start";
    }
    // With full motion only the end value is checked, because opening the overlay already lets
    // time pass and the hint may be part of the way in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->hintShown() == 1.0; }, 5000));
    overlay->end();

    HUD::show(QStringLiteral("Copied 12 pt"));
    HUDView* toast = HUD::panel();
    ASSERT_NE(toast, nullptr);
    // Read straight after show(), before the event loop can advance an animation, so the starting
    // value is exact: 0 with full motion, 1 when it is reduced.
    EXPECT_EQ(toast->entrance(), reduce ? 1.0 : 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->entrance() == 1.0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Overlay, ScreenMotion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "reduced" : "full"; });

} // namespace
