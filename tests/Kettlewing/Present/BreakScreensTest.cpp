/*
 * Checks the full-screen break countdown: its windows, its text, the end sound, the keys and the
 * return of the focus. The time comes from a fake clock: a case sets it to an offset from start
 * and calls update(), or presses a key, and then reads the view. The cases share the one
 * BreakScreens::shared() object, so the fixture has to stop it after each of them. Lengths are in
 * minutes, while the offsets are in seconds.
 */
#include "KettlewingKit/Core/ShortTime.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "PresentFixture.h"

#include <QLocale>

namespace {

class BreakScreensTest : public PresentFixture {
protected:
    BreakScreens& breaks = BreakScreens::shared();

    // index has to be within windows(), since the window is used without a check. The result is
    // null when the content is not a BreakView.
    BreakView* viewOn(int index)
    {
        return qobject_cast<BreakView*>(breaks.windows().value(index)->content());
    }
    bool press(int key, const QString& text = {})
    {
        return PresentFixture::press(breaks.windows().first(), key, Qt::NoModifier, text);
    }
    void tickAt(double secondsFromStart)
    {
        clock->set(start + secondsFromStart);
        breaks.update();
    }
    // Has to equal the value the fixture's clock begins with, or the offsets would be wrong.
    double start = 1'800'000'000.0;
};

TEST_F(BreakScreensTest, aBreakCoversEveryDisplayWithTheClock)
{
    breaks.start(10);
    ASSERT_EQ(breaks.windows().size(), QGuiApplication::screens().size());
    for (int i = 0; i < breaks.windows().size(); ++i) {
        EXPECT_EQ(breaks.windows()[i]->geometry(), QGuiApplication::screens()[i]->geometry());
        BreakView* view = viewOn(i);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->heading(), "Break");
        EXPECT_EQ(view->clock(), "10:00");
        const QTime back = QDateTime::fromSecsSinceEpoch(qint64(start) + 600).time();
        // Hours and minutes, whatever the locale's own short style holds.
        EXPECT_EQ(view->backAt(), "Back at " + shortTime(back, QLocale::system()));
        EXPECT_EQ(view->backAt().count(u':'), 1) << view->backAt().toStdString();
    }
    EXPECT_TRUE(breaks.isTicking());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(breaks.windows().first()));
}

TEST_F(BreakScreensTest, arrowsAdjustByAMinuteNeverBelowOneFromNow)
{
    breaks.start(10);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(viewOn(0)->clock(), "9:00");
    clock->set(start + 510);
    // The end stood at 540 after the first Down, so 30 seconds are left; a minute less would lie
    // in the past, and the end becomes 510 + 60 instead.
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(viewOn(0)->clock(), "1:00") << "0:30 left, one down gives a minute";
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(viewOn(0)->clock(), "2:00");
    for (int k : {int(Qt::Key_A), int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Left)})
        EXPECT_FALSE(press(k)) << k;
}

TEST_F(BreakScreensTest, timeUpRingsOnceAndTheTickRestsUntilAKey)
{
    breaks.start(1);
    tickAt(59.5);
    EXPECT_TRUE(sound->played.isEmpty());
    tickAt(60);
    EXPECT_EQ(sound->played, QStringList{"complete"});
    EXPECT_EQ(viewOn(0)->heading(), "Time's up");
    EXPECT_EQ(viewOn(0)->clock(), "0:00");
    EXPECT_TRUE(viewOn(0)->backAt().isEmpty());
    EXPECT_FALSE(breaks.isTicking()) << "nothing changes on screen until a key";
    EXPECT_EQ(breaks.windows().size(), QGuiApplication::screens().size()) << "the windows stay";

    clock->set(start + 100);
    // Once the time is up, Up counts from now: the end becomes 100 + 60 = 160, not the old 60 +
    // 60, which would show 0:20.
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(viewOn(0)->heading(), "Break");
    EXPECT_EQ(viewOn(0)->clock(), "1:00");
    EXPECT_TRUE(breaks.isTicking());
    tickAt(160);
    EXPECT_EQ(sound->played.size(), 1) << "one sound per start";
}

TEST_F(BreakScreensTest, aNewStartReplacesTheBreakAndArmsTheSound)
{
    breaks.start(1);
    tickAt(61);
    QList<QPointer<OverlayWindow>> first;
    for (OverlayWindow* w : breaks.windows())
        first << w;
    clock->set(start + 100);
    breaks.start(5);
    // The old windows may be deleted through the event loop, so it runs before the pointers are
    // checked.
    settle();
    for (const auto& w : first)
        EXPECT_TRUE(!w) << "the first set of windows is gone";
    EXPECT_EQ(breaks.windows().size(), QGuiApplication::screens().size());
    EXPECT_EQ(viewOn(0)->clock(), "5:00");
    tickAt(100 + 300);
    EXPECT_EQ(sound->played.size(), 2);
}

TEST_F(BreakScreensTest, escClosesEveryWindowAndStopsTheTick)
{
    breaks.start(10);
    QList<QPointer<OverlayWindow>> windows;
    for (OverlayWindow* w : breaks.windows())
        windows << w;
    EXPECT_TRUE(press(Qt::Key_Escape));
    settle();
    EXPECT_FALSE(breaks.timer());
    EXPECT_FALSE(breaks.isTicking());
    for (const auto& w : windows)
        EXPECT_TRUE(!w);
    // Stopping once more after the end has to do nothing, as the fixture's TearDown() stops after
    // each case too.
    breaks.stop();
}

// The break takes the focus behind the window manager's back; when it ends, the window active
// before it is made active again, once, also when a second break replaced the first.
TEST_F(BreakScreensTest, theWindowActiveBeforeTheBreakGetsTheFocusBackOnceItEnds)
{
    auto apps = std::make_shared<FakeRunningApps>();
    apps->desktopWindows = {DesktopWindow{7, QRectF(0, 0, 100, 100), 0, 42, QStringLiteral("Notes"), {}}};
    apps->focused = 7;
    Platform::install<RunningApps>(apps);
    breaks.start(10);
    // As if a break window had taken the focus. The second start must not replace the remembered 7
    // with this.
    apps->focused = 0;
    breaks.start(5);
    EXPECT_TRUE(apps->raised.empty()) << "given back while a break still shows";
    breaks.stop();
    breaks.stop();
    EXPECT_EQ(apps->raised, std::vector<quint32>{7});
}

TEST_F(BreakScreensTest, storedLengthsOutOfRangeAreClamped)
{
    // Lengths are held between 1 minute and 4 hours, so 1e12 shows 4:00:00 and -5 shows 1:00.
    breaks.start(1e12);
    EXPECT_EQ(viewOn(0)->clock(), "4:00:00");
    breaks.start(-5);
    EXPECT_EQ(viewOn(0)->clock(), "1:00") << "a break never ends the moment it starts";
    tickAt(1);
    EXPECT_TRUE(sound->played.isEmpty());
}

} // namespace
