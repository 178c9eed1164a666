/*
 * Tests how screens are matched to X monitors, which rectangle is captured, and what a capture
 * holds. The matching and rectangle tests need no server. The others share one X screen, on which
 * they place windows of known colours, capture it and compare single pixels. The grab object and
 * the list of windows are new for each test, and windows are destroyed afterwards so the next test
 * starts without them.
 */
#include "Platform/Linux/XcbScreenGrab.h"

#include "tests/Platform/Screen/ScreenDisplay.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>

using Target = ScreenGrab::Target;
using Monitor = XcbScreenGrab::Monitor;

// expected holds, for each target in order, the index of its monitor in monitors, or -1 for none.
struct MatchCase {
    const char* name;
    QList<Target> targets;
    QList<Monitor> monitors;
    QList<int> expected;
};

class MatchMonitorsTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchMonitorsTest, findsEachTargetsMonitor)
{
    EXPECT_EQ(XcbScreenGrab::matchMonitors(GetParam().targets, GetParam().monitors), GetParam().expected);
}

// In the first row DP-2 is second in the monitor list and DP-1 first, which gives {1, 0}. The
// second row has no common name, so the corner (1920, 0) decides and gives 1. A target matching
// neither way gives -1 but keeps its place, so results stay aligned with targets.
INSTANTIATE_TEST_SUITE_P(
    Rows, MatchMonitorsTest,
    ::testing::Values(MatchCase{"byNameInScreenListOrder",
                                {Target{nullptr, "DP-2", QRect(0, 0, 960, 540), 2},
                                 Target{nullptr, "DP-1", QRect(1920, 0, 800, 600), 1}},
                                {Monitor{"DP-1", QRect(1920, 0, 800, 600), false},
                                 Monitor{"DP-2", QRect(0, 0, 1920, 1080), true}},
                                {1, 0}},
                      MatchCase{"byCornerWhenNamesDiffer",
                                {Target{nullptr, "screen-a", QRect(1920, 0, 800, 600), 1}},
                                {Monitor{"DP-2", QRect(0, 0, 1920, 1080), true},
                                 Monitor{"DP-1", QRect(1920, 0, 800, 600), false}},
                                {1}},
                      MatchCase{"unmatchedTargetIsLeftOut",
                                {Target{nullptr, "DP-1", QRect(0, 0, 100, 100), 1},
                                 Target{nullptr, "HDMI-1", QRect(5000, 0, 10, 10), 1}},
                                {Monitor{"DP-1", QRect(0, 0, 100, 100), true}},
                                {0, -1}},
                      MatchCase{"noMonitors", {Target{nullptr, "DP-1", QRect(0, 0, 100, 100), 1}}, {}, {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XcbScreenGrabRectTest, pixelSizeDropsFractionsAndStaysOnTheMonitor)
{
    const Monitor wide{"m", QRect(100, 0, 4000, 3000), true};
    // 1441 x 1.5 is 2161.5 and 901 x 1.5 is 1351.5; both lose the half. The monitor is larger, so
    // nothing is cut off.
    EXPECT_EQ(XcbScreenGrab::captureRect(Target{nullptr, "m", QRect(100, 0, 1441, 901), 1.5}, wide),
              QRect(100, 0, 2161, 1351));
    EXPECT_EQ(XcbScreenGrab::captureRect(Target{nullptr, "m", QRect(100, 0, 1512, 982), 2}, wide),
              QRect(100, 0, 3024, 1964));
    // Qt's rounding of a logical size never reaches past the monitor.
    const Monitor small{"m", QRect(0, 0, 1001, 700), true};
    // 501 x 2 is 1002, one more than the monitor's width, so the width is cut to 1001.
    EXPECT_EQ(XcbScreenGrab::captureRect(Target{nullptr, "m", QRect(0, 0, 501, 350), 2}, small),
              QRect(0, 0, 1001, 700));
}

// One Xvfb for every capture test of this binary.
class XcbScreenGrabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display = new ScreenDisplay(QSize(1280, 800));
        if (!display->start()) {
            // Kept outside the display because the display is deleted next; each SetUp then
            // reports it.
            skipReason = display->error();
            delete display;
            display = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }
    void SetUp() override
    {
        if (!display) KW_UNAVAILABLE() << skipReason.constData();
        // A new grab for each test, so settings such as keepFor() do not carry over.
        grab = std::make_shared<XcbScreenGrab>(display->display());
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that found no display.
        if (!display) return;
        for (quint32 w : windows)
            display->destroyWindow(w);
    }

    quint32 colourWindow(const QRect& r, QColor c)
    {
        // Recorded for TearDown. A later window lies above an earlier one where they overlap,
        // which several tests rely on.
        windows.append(display->colourWindow(r, c));
        return windows.last();
    }

    // Captures what the grab itself lists as monitors; own names the windows to leave out.
    ScreenGrab::Outcome captureScreen(const QList<quintptr>& own = {})
    {
        return grab->capture(grab->monitorTargets(), own);
    }

    static inline ScreenDisplay* display = nullptr;
    static inline QByteArray skipReason;
    std::shared_ptr<XcbScreenGrab> grab;
    QList<quint32> windows;
};

TEST_F(XcbScreenGrabTest, aWindowOfAKnownColourIsCaptured)
{
    colourWindow(QRect(100, 80, 200, 120), QColor(217, 153, 43));
    // Covers the bottom right corner, so the check of (1279, 799) proves that the capture reaches
    // the last row and column.
    colourWindow(QRect(1270, 790, 10, 10), QColor(1, 2, 3));
    const auto outcome = captureScreen();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 1);
    const Shot& shot = outcome.shots[0];
    EXPECT_EQ(shot.image.size(), QSize(1280, 800));
    EXPECT_EQ(shot.size, QSizeF(1280, 800));
    EXPECT_EQ(shot.scale, 1);
    EXPECT_EQ(shot.pixels.color(100, 80), RGB8(217, 153, 43));
    // The window starts at (100, 80) and is 200 x 120, so (299, 199) is its last pixel.
    EXPECT_EQ(shot.pixels.color(299, 199), RGB8(217, 153, 43));
    EXPECT_EQ(shot.pixels.color(1279, 799), RGB8(1, 2, 3));
    EXPECT_EQ(shot.image.pixelColor(150, 100), QColor(217, 153, 43));
    // Distances from (150, 100) to the window's last pixels: 150 - 100 = 50 left, 299 - 150 = 149
    // right, 100 - 80 = 20 up and 199 - 100 = 99 down.
    EXPECT_EQ(shot.pixels.edges(150, 100, 0), (PixelBuffer::Edges{50, 149, 20, 99}));
}

TEST_F(XcbScreenGrabTest, thePointerIsNotInTheStill)
{
    colourWindow(QRect(400, 300, 100, 100), QColor(20, 160, 90));
    // The pointer stands in the middle of the window, and the loops check 40 x 40 pixels around
    // it; a pointer drawn into the still would break the plain colour.
    display->movePointer(QPoint(450, 350));
    const auto outcome = captureScreen();
    ASSERT_EQ(outcome.shots.size(), 1);
    const PixelBuffer& pixels = outcome.shots[0].pixels;
    for (int y = 330; y < 370; ++y)
        for (int x = 430; x < 470; ++x)
            ASSERT_EQ(pixels.color(x, y), RGB8(20, 160, 90)) << "at " << x << ", " << y;
}

TEST_F(XcbScreenGrabTest, ownWindowsAreLeftOutAndComeBack)
{
    colourWindow(QRect(600, 100, 300, 200), QColor(0, 0, 200)); // someone else's
    // Both own windows lie inside the blue one, so blue at their place means that they were left
    // out.
    const quint32 ours = colourWindow(QRect(650, 150, 100, 100), QColor(200, 0, 0));
    const quint32 shaped = colourWindow(QRect(800, 150, 80, 80), QColor(0, 200, 0));
    // Leaves only the top left 40 x 40 of the 80 x 80 window, on the screen x 800 to 839 and y 150
    // to 189.
    display->shapeWindow(shaped, QRect(0, 0, 40, 40));

    const auto without = captureScreen({ours, shaped});
    ASSERT_EQ(without.shots.size(), 1);
    EXPECT_EQ(without.shots[0].pixels.color(700, 200), RGB8(0, 0, 200));
    EXPECT_EQ(without.shots[0].pixels.color(810, 160), RGB8(0, 0, 200));

    // Both are back as they were: the plain one whole, the shaped one with its shape.
    const auto after = captureScreen();
    ASSERT_EQ(after.shots.size(), 1);
    EXPECT_EQ(after.shots[0].pixels.color(700, 200), RGB8(200, 0, 0));
    EXPECT_EQ(after.shots[0].pixels.color(810, 160), RGB8(0, 200, 0));
    // This point lies in the part cut away by the shape. Green here would mean that the window
    // came back as a full rectangle.
    EXPECT_EQ(after.shots[0].pixels.color(860, 200), RGB8(0, 0, 200));
}

TEST_F(XcbScreenGrabTest, eachCaptureSeesTheScreenAsItIsThenAndKeepsItsOwnPixels)
{
    colourWindow(QRect(200, 200, 100, 100), QColor(30, 60, 90));
    const auto first = captureScreen();
    ASSERT_EQ(first.shots.size(), 1);
    // Covers the first window exactly, so the same pixel must differ between the two stills.
    colourWindow(QRect(200, 200, 100, 100), QColor(90, 60, 30));
    const auto second = captureScreen();
    ASSERT_EQ(second.shots.size(), 1);
    EXPECT_EQ(second.shots[0].pixels.color(250, 250), RGB8(90, 60, 30));
    EXPECT_EQ(second.shots[0].image.pixelColor(250, 250), QColor(90, 60, 30));
    // The later capture wrote nothing into the earlier still.
    EXPECT_EQ(first.shots[0].pixels.color(250, 250), RGB8(30, 60, 90));
    EXPECT_EQ(first.shots[0].image.pixelColor(250, 250), QColor(30, 60, 90));
}

// The shared memory a capture used is kept for the next one, and let go once the grab rests:
// an idle app holds no screen's worth of it.
TEST_F(XcbScreenGrabTest, theSharedMemoryIsLetGoOnceTheGrabRests)
{
    // Linux lists attached System V segments in the process's memory map with SYSV in their names,
    // so counting those lines counts the segments.
    const auto attached = [] {
        std::ifstream maps("/proc/self/maps");
        int n = 0;
        for (std::string line; std::getline(maps, line);)
            n += line.find("SYSV") != std::string::npos;
        return n;
    };
    // Compared with a count taken beforehand, since the process may hold other segments.
    const int before = attached();
    // Shortens the time the memory is kept, so the test need not wait long.
    grab->keepFor(200);
    colourWindow(QRect(20, 20, 40, 40), QColor(70, 80, 90));
    // The second round shows that a capture still works after the memory was let go, and that it
    // is let go again.
    for (int round = 0; round < 2; ++round) {
        const auto outcome = captureScreen();
        ASSERT_EQ(outcome.shots.size(), 1);
        EXPECT_EQ(outcome.shots[0].pixels.color(30, 30), RGB8(70, 80, 90));
        EXPECT_GT(attached(), before) << "round " << round;
        const QDeadlineTimer deadline(5000);
        // Events are processed while waiting, so that a release scheduled on this thread can run.
        while (attached() != before && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        EXPECT_EQ(attached(), before) << "round " << round;
    }
}

TEST_F(XcbScreenGrabTest, ownWindowsElsewhereAndUnknownIdsAreHarmless)
{
    colourWindow(QRect(10, 10, 50, 50), QColor(10, 20, 30));
    // Neither id belongs to a window of this test; they must not make the capture fail or spoil
    // the picture.
    const auto outcome = captureScreen({quintptr(0x7fffff0), 0});
    ASSERT_FALSE(outcome.failed);
    ASSERT_EQ(outcome.shots.size(), 1);
    EXPECT_EQ(outcome.shots[0].pixels.color(20, 20), RGB8(10, 20, 30));
}

TEST_F(XcbScreenGrabTest, aScaledScreenIsCapturedAtFullResolution)
{
    colourWindow(QRect(0, 0, 20, 20), QColor(90, 80, 70));
    // The real name is needed so that the scaled target below matches this monitor.
    const QList<Target> monitors = grab->monitorTargets();
    ASSERT_EQ(monitors.size(), 1);
    // A screen the X server does not know is left out; the list keeps its order.
    const QList<Target> targets{Target{nullptr, "elsewhere", QRect(5000, 0, 10, 10), 1},
                                Target{nullptr, monitors[0].name, QRect(0, 0, 640, 400), 2}};
    const auto outcome = grab->capture(targets, {});
    ASSERT_FALSE(outcome.failed);
    // Two targets went in, but only the known one gives a shot, and the capture as a whole does
    // not fail.
    ASSERT_EQ(outcome.shots.size(), 1);
    // 640 x 400 points at scale 2 are the monitor's 1280 x 800 pixels.
    EXPECT_EQ(outcome.shots[0].image.size(), QSize(1280, 800));
    EXPECT_EQ(outcome.shots[0].size, QSizeF(640, 400));
    EXPECT_EQ(outcome.shots[0].scale, 2);
    // The view's point (5, 5) is the pixel (10, 10).
    EXPECT_EQ(outcome.shots[0].pixels.color(10, 10), RGB8(90, 80, 70));
    // The window ends at pixel 19. Had a 640 x 400 picture been enlarged instead, the window would
    // reach pixel 39 and colour this point.
    EXPECT_NE(outcome.shots[0].pixels.color(20, 20), RGB8(90, 80, 70));
}

TEST_F(XcbScreenGrabTest, anUnreachableDisplayFails)
{
    XcbScreenGrab nowhere(":987654");
    // The failure comes back in the outcome, with a text, and the list of monitors is simply
    // empty.
    const auto outcome = nowhere.capture({Target{nullptr, "", QRect(0, 0, 10, 10), 1}}, {});
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_TRUE(nowhere.monitorTargets().isEmpty());
}
