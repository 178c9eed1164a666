// Every window opens at its own size where the screen's usable area holds it with its frame, and
// within that area where it doesn't, at each scale a desktop sets; what the window then cannot
// show scrolls. The rules on a table of screens and scales, then the windows on the offscreen
// screen with a fake window system that keeps most of it for its bars.
#include "Kettlewing/Windows/WindowFit.h"

#include "Kettlewing/Paste/PastePicker.h"
#include "Kettlewing/Run/RunTool.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Windows/KeyPanel.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A screen in device pixels with its scale. The windows below are measured in points, which are
// pixels divided by the scale, so 1920 × 1080 at scale 2 is 960 × 540 points.
struct Display {
    // Also becomes part of the test's name through the generator at the suite's instantiation, so
    // it has to be unique there and hold only letters, digits and underscores.
    const char* name;
    QSize pixels;
    double scale;
};

// The app's windows at their own sizes in points, and whether the window manager frames them.
struct AppWindow {
    const char* name;
    QSize size;
    // Decides whether framePoints or an empty margin is passed to WindowFit. A frameless window
    // may therefore take the whole area, a framed one only what the title bar and borders leave.
    bool framed = true;
};

// Sizes are of the content, without the frame. The tallest are 640 points, which is what makes the
// scale 2 displays below interesting: none of them leaves that much height.
const AppWindow appWindows[] = {
    {"welcome", {640, 640}},         {"settings", {860, 600}},
    {"permission gate", {500, 430}}, {"window mirror picker", {760, 520}},
    {"hosts editor", {760, 560}},    {"file journal", {780, 560}},
    {"Glenrow", {820, 560}},         {"image resizer", {520, 600}},
    {"file locksmith", {600, 440}},  {"tape player", {960, 640}},
    {"Run", {640, 470}, false},      {"clipboard picker", {460, 420}, false},
};

// A bottom panel of 32 device pixels, and a title bar of 24 with a border of one around it, as
// a window manager draws them whatever the scale.
QRect usablePoints(const Display& d)
{
    // The panel comes off in device pixels before dividing, and int() cuts the fraction, so the
    // area is never larger than the screen. 1920 × 1080 at 1.5 gives 1280 × 698, from 698.67.
    return QRect(0, 0, int(d.pixels.width() / d.scale), int((d.pixels.height() - 32) / d.scale));
}

// Margins in points, in Qt's order of left, top, right, bottom.
QMargins framePoints(const Display& d)
{
    // Rounded up where the area is rounded down, so both err towards less room. At 1.25 the border
    // of 0.8 becomes 1 and the title bar of 19.2 becomes 20; at 2 they are 1 and 12.
    const int border = int(std::ceil(1 / d.scale));
    return QMargins(border, int(std::ceil(24 / d.scale)), border, border);
}

// The fixture holds no state: each display is one test, and that test goes through the whole
// window table.
class WindowFitOnADisplay : public ::testing::TestWithParam<Display> {};

TEST_P(WindowFitOnADisplay, everyWindowKeepsItsSizeWhereItFitsAndTheWholeRoomWhereNot)
{
    const Display& d = GetParam();
    const QRect area = usablePoints(d);
    for (const AppWindow& w : appWindows) {
        const QMargins frame = w.framed ? framePoints(d) : QMargins();
        // The frame goes in separately, and the size that comes back is again the content's,
        // without it.
        const QSize size = WindowFit::fitted(w.size, area, frame);
        // centred() answers with the corner of the frame, not of the content, so the outer
        // rectangle starts there and has the frame added to its size.
        const QRect outer(WindowFit::centred(size, area, frame), size.grownBy(frame));
        EXPECT_TRUE(area.contains(outer)) << w.name << " runs off the usable area";
        // Each direction is limited on its own: a window too tall for the room still keeps its
        // full width, which is why width and height are checked separately against the smaller of
        // wish and room.
        const QSize room = area.size().shrunkBy(frame);
        EXPECT_EQ(size.width(), std::min(w.size.width(), room.width())) << w.name;
        EXPECT_EQ(size.height(), std::min(w.size.height(), room.height())) << w.name;
        // Centred in what is left around it.
        EXPECT_LE(std::abs((outer.left() - area.left()) - (area.right() - outer.right())), 1) << w.name;
        // One point of difference is allowed for an odd remainder. The welcome window at fullHdAt1
        // is 640 + 25 = 665 high in 1048, which leaves 383 to split as 191 and 192.
        EXPECT_LE(std::abs((outer.top() - area.top()) - (area.bottom() - outer.bottom())), 1) << w.name;
    }
}

// From screens that hold every window at its own size down to netbookAt2, whose area is 512 × 284
// points and leaves a framed window 510 × 271.
const Display displays[] = {
    {"fullHdAt1", {1920, 1080}, 1},     {"fullHdAt1_25", {1920, 1080}, 1.25},
    {"fullHdAt1_5", {1920, 1080}, 1.5}, {"fullHdAt2", {1920, 1080}, 2},
    {"laptopAt1", {1366, 768}, 1},      {"laptopAt1_25", {1366, 768}, 1.25},
    {"laptopAt1_5", {1366, 768}, 1.5},  {"laptopAt2", {1366, 768}, 2},
    {"wxgaAt1", {1280, 800}, 1},        {"wxgaAt2", {1280, 800}, 2},
    {"qhdAt1_25", {2560, 1440}, 1.25},  {"qhdAt2", {2560, 1440}, 2},
    {"uhdAt1_5", {3840, 2160}, 1.5},    {"uhdAt2", {3840, 2160}, 2},
    {"netbookAt1", {1024, 600}, 1},     {"netbookAt2", {1024, 600}, 2},
};

INSTANTIATE_TEST_SUITE_P(Displays, WindowFitOnADisplay, ::testing::ValuesIn(displays),
                         [](const ::testing::TestParamInfo<Display>& info) {
                             // GoogleTest takes no dots in a test name, hence At1_25 and not 1.25
                             // in the table.
                             return std::string(info.param.name);
                         });

TEST(WindowFitRules, anOrdinaryScreenAtScale1KeepsEveryWindowAtItsOwnSize)
{
    // The smaller of the two leaves 1048 points less 25 of frame, 1023, well above the tallest
    // window's 640.
    for (const QSize pixels : {QSize(1920, 1080), QSize(2560, 1440)}) {
        const Display d{"", pixels, 1};
        for (const AppWindow& w : appWindows)
            EXPECT_EQ(WindowFit::fitted(w.size, usablePoints(d), w.framed ? framePoints(d) : QMargins()),
                      w.size)
                << w.name;
    }
}

TEST(WindowFitRules, atScale2A1080pScreenIs540PointsHighAndTheTallWindowsTakeItAll)
{
    const Display d{"", {1920, 1080}, 2};
    const QRect area = usablePoints(d);
    // 1080 less the panel's 32 is 1048 pixels, or 524 points. Asserted first, since the numbers
    // below are worked out from it.
    ASSERT_EQ(area, QRect(0, 0, 960, 524));
    const QMargins frame = framePoints(d);
    // 13 is the title bar's 12 plus the bottom border's 1. The width of 860 is under the 958
    // available and stays.
    EXPECT_EQ(WindowFit::fitted({860, 600}, area, frame), QSize(860, 524 - 13)) << "the settings window";
    // Cut both ways: 960 less a border of 1 on each side, and 524 less 13.
    EXPECT_EQ(WindowFit::fitted({960, 640}, area, frame), QSize(958, 511)) << "the tape player";
    EXPECT_EQ(WindowFit::fitted({640, 470}, area), QSize(640, 470)) << "Run, frameless, fits";
}

TEST(WindowFitRules, aWindowLargerThanTheAreaKeepsItsTitleBarInReach)
{
    const QRect area(0, 30, 1000, 700);
    // Larger than the area both ways, so one edge must stick out. The top left corner wins,
    // because the title bar is there to drag the window by.
    EXPECT_EQ(WindowFit::inside(QRect(-50, -10, 1200, 900), area), QPoint(0, 30));
    // The area ends at 1000 across and 30 + 700 = 730 down, so a window of 300 × 200 goes back to
    // 1000 - 300 and 730 - 200.
    EXPECT_EQ(WindowFit::inside(QRect(900, 600, 300, 200), area), QPoint(700, 530));
    EXPECT_EQ(WindowFit::inside(QRect(100, 100, 300, 200), area), QPoint(100, 100)) << "inside stays put";
    // Plain centring would give a left edge of -500; the result is held at the area's corner
    // instead.
    EXPECT_EQ(WindowFit::centred({2000, 2000}, area), QPoint(0, 30));
    // The frame's 4 points exceed the area both ways, leaving -1 × -2, which is raised to 1 × 1.
    EXPECT_EQ(WindowFit::fitted({500, 400}, QRect(0, 0, 3, 2), QMargins(2, 2, 2, 2)), QSize(1, 1))
        << "never nothing";
    EXPECT_EQ(WindowFit::fitted({500, 400}, QRect()), QSize(500, 400)) << "no screen: as asked";
}

TEST(WindowFitRules, theClipboardPickerShrinksToStayEightInsideALowScreen)
{
    // The whole screen first, then its visible part, which starts 24 down and is 360 high. Less 8
    // at top and bottom that leaves 344 for the panel, while its width of 460 fits.
    const PastePicker::Screen low{QRect(0, 0, 683, 384), QRect(0, 24, 683, 360)};
    const QRect r = PastePicker::panelRect({600, 370}, {low});
    EXPECT_EQ(r.size(), QSize(460, 344));
    EXPECT_TRUE(low.visible.adjusted(8, 8, -8, -8).contains(r));
    const PastePicker::Screen big{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    // With room enough the panel is centred across on the point and starts 12 below it: 800 less
    // half of 460 is 570, and 400 + 12 is 412.
    EXPECT_EQ(PastePicker::panelRect({800, 400}, {big}), QRect(QPoint(570, 412), PastePicker::panelSize));
}

// The windows themselves on the offscreen screen (1920 × 1080 points), with the fake window
// system reserving `top` and `bottom` points for its bars.
class WindowsInTheRoom : public ::testing::Test {
protected:
    // Runs after the members are built, so scenes and updates exist before the fake window system
    // is installed.
    void SetUp() override
    {
        Platform::reset();
        Platform::install<RunningApps>(windows);
        screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
    }
    void TearDown() override
    {
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        // The content functions captured widgets of the finished test, so they are dropped here
        // before those pointers can go stale.
        Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID), {});
        Scenes::setWindowContent(QString::fromLatin1(Scenes::welcomeID), {});
        // Widgets closed with deleteLater go only when this event type is sent by name:
        // processEvents alone leaves them while no event loop runs. The platform is reset after
        // that, once they are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        Platform::reset();
    }

    // A screen as low as 1080 pixels at scale 2, less its panels.
    void leave(int height)
    {
        windows->reservedTop = 24;
        // Whatever is not left free goes to the bottom bar. leave(516) on 1080 points reserves
        // 540, so the usable area runs from 24 down to 540.
        windows->reservedBottom = screen->geometry().height() - 24 - height;
    }

    static QScrollArea* scrollOf(const QWidget* content)
    {
        // Climbs through all the parents, because a scroll area's content is the child of its
        // viewport and not of the scroll area itself. Gives null when nothing above the content
        // scrolls.
        for (QWidget* w = content->parentWidget(); w; w = w->parentWidget())
            if (auto* s = qobject_cast<QScrollArea*>(w)) return s;
        return nullptr;
    }

    // A Glenrow window whose content needs at least `least`.
    static QWidget* showGlenrow(QSize least, QWidget*& content)
    {
        // The builder sets the caller's content pointer through the reference, so the pointer is
        // good once show() has returned.
        QWidget* w = ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [&](const ToolWindows::Close&) {
            content = new QWidget;
            content->setMinimumSize(least);
            return content;
        });
        if (QTest::qWaitForWindowExposed(w)) settle();
        return w;
    }

    // The scenes' window `id`, showing `content`, once shown.
    QWidget* openScene(const char* id, QWidget* content)
    {
        // Set before the window is opened, which asks for its content by id. The function hands
        // out the one widget it was given and makes no new one.
        Scenes::setWindowContent(QString::fromLatin1(id), [content] { return content; });
        QWidget* w = scenes.openWindow(QString::fromLatin1(id));
        if (w && QTest::qWaitForWindowExposed(w)) settle();
        return w;
    }

    // Delivers posted events such as layout requests, then handles what they set going. Sizes and
    // scroll bars read before this may still be those from before the layout.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeRunningApps> windows = std::make_shared<FakeRunningApps>();
    QScreen* screen = nullptr;
    // Declared before scenes, which is constructed from it.
    Updates updates{Updates::Settings{}};
    Scenes scenes{updates};
};

TEST_F(WindowsInTheRoom, aToolWindowTooLargeForTheRoomFitsAndScrollsItsContent)
{
    // 516 is less than both the window's 560 and the content's least height of 540, so the window
    // has to shrink and the content has to scroll.
    leave(516);
    QWidget* content = nullptr;
    QWidget* w = showGlenrow({720, 540}, content);
    ASSERT_TRUE(w->isVisible());
    const QRect area = usableArea(screen);
    EXPECT_TRUE(area.contains(w->frameGeometry())) << "within the room, frame and all";
    EXPECT_EQ(w->width(), 820);
    EXPECT_LT(w->height(), 540);
    // Had the content's 540 become the window's minimum, the window manager could not keep it
    // within 516.
    EXPECT_LE(w->minimumHeight(), area.height()) << "the user can still size it on this screen";
    QScrollArea* scroll = scrollOf(content);
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(content->height(), 540) << "the content keeps its height and scrolls";
}

TEST_F(WindowsInTheRoom, withRoomEnoughAToolWindowIsAsItsContentWouldHaveItAndNothingScrolls)
{
    QWidget* content = nullptr;
    QWidget* w = showGlenrow({720, 460}, content);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(820, 560));
    EXPECT_EQ(w->minimumSize(), QSize(720, 460)) << "the content's least size holds the window, as before";
    QScrollArea* scroll = scrollOf(content);
    // The scroll area is there even when nothing scrolls; only its bars stay hidden.
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}

// What is typed as a tool window opens goes to its first field (Glenrow's find field), in a
// window that scrolls as in one that doesn't: the scrolling never takes the focus itself.
TEST_F(WindowsInTheRoom, aToolWindowsFirstFieldHasTheFocusWhetherItScrollsOrNot)
{
    // 900 holds the window's 560 whole, while 300 is under the content's 460 and makes it scroll.
    for (const int height : {900, 300}) {
        SCOPED_TRACE(height);
        leave(height);
        QLineEdit* field = nullptr;
        QWidget* w = ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [&](const ToolWindows::Close&) {
            auto* content = new QWidget;
            content->setMinimumSize(720, 460);
            field = new QLineEdit(content);
            return content;
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        // Qt reports a focus widget only for the active window, so the check below means nothing
        // before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        settle();
        EXPECT_EQ(QApplication::focusWidget(), field);
        // Closed and settled before the next round, which shows a window of the same name.
        w->close();
        settle();
    }
}

TEST_F(WindowsInTheRoom, theWelcomeTakesItsContentsSizeUpToTheRoomAndScrollsTheRest)
{
    auto* page = new QLabel(QStringLiteral("welcome"));
    page->setFixedSize(640, 630);
    leave(516);
    QWidget* welcome = openScene(Scenes::welcomeID, page);
    ASSERT_NE(welcome, nullptr);
    const QRect area = usableArea(screen);
    EXPECT_TRUE(area.contains(welcome->frameGeometry()));
    EXPECT_LT(welcome->height(), 630);
    QScrollArea* scroll = scrollOf(page);
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The window grows wider by the bar. Otherwise the bar would cover part of the 640 and force a
    // sideways scroll as well.
    EXPECT_GE(welcome->width(), 640 + scroll->verticalScrollBar()->width()) << "the bar takes no width of it";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // At the end of the scroll the page's bottom edge meets the viewport's. With a viewport 500
    // high, the 630 page would begin at -130 and end at 500.
    EXPECT_EQ(page->mapTo(scroll->viewport(), QPoint(0, page->height())).y(), scroll->viewport()->height())
        << "its bottom scrolls into view";
}

TEST_F(WindowsInTheRoom, onAnOrdinaryScreenTheWelcomeIsExactlyItsContent)
{
    auto* page = new QLabel(QStringLiteral("welcome"));
    page->setFixedSize(640, 630);
    QWidget* welcome = openScene(Scenes::welcomeID, page);
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->size(), QSize(640, 630));
    EXPECT_FALSE(scrollOf(page)->verticalScrollBar()->isVisible());
    // A page that grows takes the window with it.
    page->setFixedSize(640, 700);
    settle();
    EXPECT_EQ(welcome->size(), QSize(640, 700));
}

TEST_F(WindowsInTheRoom, theSettingsWindowAndItsLeastSizeFitALowScreen)
{
    leave(516);
    QWidget* w = openScene(Scenes::settingsID, new QLabel(QStringLiteral("settings")));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(usableArea(screen).contains(w->frameGeometry()));
    EXPECT_EQ(w->width(), 860);
    // The 520 asked for is more than the 516 available, so only the width of 780 can be taken as
    // it is.
    WindowFit::setMinimum(w, {780, 520});
    EXPECT_EQ(w->minimumWidth(), 780);
    EXPECT_LE(w->minimumHeight(), w->height()) << "a least size the screen holds";
}

TEST_F(WindowsInTheRoom, runOpensAFifthOfTheWayDownUnlessItsBottomWouldLeaveTheScreen)
{
    RunTool::Host host;
    host.showPanel = false;
    RunWindows none;
    // With no window list to read, the tool depends on nothing but its own panel here; showPanel
    // off still leaves a panel whose place and size can be read.
    none.canRead = [] { return false; };
    RunTool run(host, none);

    leave(516);
    run.open();
    ASSERT_TRUE(run.panel());
    const QRect area = usableArea(screen);
    EXPECT_EQ(run.panel()->size(), QSize(640, 470));
    // A fifth of the way down would be 24 + 113 = 137, and 470 more ends at 607, past the area's
    // end at 540. The panel moves up and keeps its full height.
    EXPECT_EQ(QRect(run.panel()->pos(), run.panel()->size()).bottom(), area.bottom()) << "kept in";
    run.close();

    // 400 is less than the panel's 470, so moving up no longer helps and the height itself is cut,
    // for the content as well as for the panel.
    leave(400);
    run.open();
    ASSERT_TRUE(run.panel());
    EXPECT_EQ(run.panel()->size(), QSize(640, 400)) << "as high as the screen, and no higher";
    EXPECT_EQ(run.panel()->content()->size(), QSize(640, 400));
    EXPECT_EQ(run.panel()->pos().y(), usableArea(screen).top());
    run.close();
}

} // namespace
