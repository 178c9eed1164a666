/*
 * Drives the click rings, crosshairs and window mirrors against X displays started for the tests.
 * Input goes in through Hands, which has its own X connection, and comes back to the code under
 * test as X events, so results are awaited with waitFor, which keeps the Qt event loop turning.
 * The PresentX11 tests share one display and build their tools afresh in each test. The last test
 * starts its own server with a window manager, and follows an xterm from being listed to being
 * closed.
 */
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/MouseTools/MouseOverlays.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "tests/Platform/Registry/XServer.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QDeadlineTimer>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Polls every 10 ms through QTest::qWait, which runs the event loop; a plain sleep would keep the
// awaited X events and timers from being handled.
template <typename F> bool waitFor(F done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that comes true during the last wait still
    // counts.
    return done();
}

// A user's hands on the test's desktop, through XTest.
class Hands {
public:
    explicit Hands(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Hands() { xcb_disconnect(m_c); }
    void moveTo(QPoint p)
    {
        // Detail 0 makes the motion absolute, so p is a position on the root window and not a step
        // from where the pointer was.
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        sync();
    }
    // Puts the pointer somewhere with no device moving, as a keyboard pointer tool does.
    void warpTo(QPoint p)
    {
        // With no source window the warp is unconditional, and with the root as destination p is a
        // desktop position.
        xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, std::int16_t(p.x()), std::int16_t(p.y()));
        sync();
    }
    void click(int button)
    {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        sync();
    }
    // Takes a raw X keycode, not a character; which letter it gives depends on the keyboard map.
    void type(std::uint8_t keycode)
    {
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void recolour(quint32 window, QColor c)
    {
        // Packs the colour as 0xRRGGBB, which assumes a visual of that layout: (30, 30, 220)
        // becomes 0x1E1EDC.
        const std::uint32_t pixel = (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
        xcb_change_window_attributes(m_c, window, XCB_CW_BACK_PIXEL, &pixel);
        // A new background pixel changes nothing on screen by itself. Clearing paints it, and a
        // width and height of 0 reach to the window's far edges.
        xcb_clear_area(m_c, 0, window, 0, 0, 0, 0);
        sync();
    }
    // xcb only queues requests. Waiting for a reply sends them and returns after the server has
    // processed them all, so input is in the server before the test goes on. The reply is
    // malloc'ed and must be freed.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

class PresentX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new ScreenDisplay(QSize(1024, 768));
        ASSERT_TRUE(s_display->start()) << s_display->error().constData();
    }
    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }
    void TearDown() override
    {
        // The HUD panel outlives the test body, so it is deleted here. Objects waiting on
        // deleteLater are then destroyed at once, so that none reaches into the next test.
        if (HUDView* p = HUD::panel()) delete p;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static ScreenDisplay* s_display;
};
ScreenDisplay* PresentX11::s_display = nullptr;

TEST_F(PresentX11, ClicksOfTheDesktopRingWhereTheyHappenAndKeysDoNothing)
{
    // The tools are declared after what they are given, so they are destroyed before it.
    X11PointerEvents pointer(s_display->display());
    FakeCompositing compositing;
    HotKeyCenter keys{std::make_shared<FakeGlobalHotKeys>()};
    MouseTools tools(pointer, compositing, keys, [] { return QPointF(0, 0); });
    Hands hands(s_display->display());
    tools.toggleHighlight();
    ASSERT_TRUE(tools.watchingClicks());
    // Lets the event loop run before the first input is sent.
    QTest::qWait(50);

    hands.moveTo({400, 300});
    hands.click(1);
    ASSERT_TRUE(waitFor([&] { return tools.ringsShown().size() == 1; }));
    // The ring is 70 wide and centred on the click: 400 - 35 = 365 and 300 - 35 = 265. The second
    // click, at (100, 700), gives (65, 665) in the same way.
    EXPECT_EQ(tools.ringsShown().first()->geometry(), QRect(365, 265, 70, 70));
    EXPECT_EQ(tools.ringsShown().first()->color(), ClickRing::leftColor());
    hands.moveTo({100, 700});
    hands.click(3);
    ASSERT_TRUE(waitFor([&] { return tools.ringsShown().size() == 2; }));
    EXPECT_EQ(tools.ringsShown().last()->geometry().topLeft(), QPoint(65, 665));

    // Typing is never seen: no ring, no change.
    ASSERT_TRUE(waitFor([&] { return tools.ringsShown().isEmpty(); }));
    // The earlier rings had to fade first, or an empty list would say nothing about the keys.
    hands.type(38);
    hands.type(56);
    // Nothing happening can't be awaited as a condition, so a fixed time is given for a ring to
    // turn up.
    QTest::qWait(150);
    EXPECT_TRUE(tools.ringsShown().isEmpty());
    tools.stopAll();
    EXPECT_FALSE(pointer.isOpen());
}

TEST_F(PresentX11, CrosshairsFollowThePointerAcrossTheDesktop)
{
    X11PointerEvents pointer(s_display->display());
    FakeCompositing compositing;
    HotKeyCenter keys{std::make_shared<FakeGlobalHotKeys>()};
    MouseTools tools(pointer, compositing, keys, [] { return QPointF(0, 0); });
    Hands hands(s_display->display());
    tools.toggleCrosshairs();
    QTest::qWait(50);
    hands.moveTo({512, 100});
    EXPECT_TRUE(waitFor([&] { return tools.crossAt() == QPointF(512, 100); }));
    hands.moveTo({20, 600});
    EXPECT_TRUE(waitFor([&] { return tools.crossAt() == QPointF(20, 600); }));
    hands.warpTo({300, 250});
    EXPECT_TRUE(waitFor([&] { return tools.crossAt() == QPointF(300, 250); }))
        << "a warp left the crosshairs behind";
    tools.toggleCrosshairs();
    EXPECT_FALSE(pointer.isOpen());
}

TEST_F(PresentX11, AMirrorShowsTheWindowsColourFollowsItAndTellsItsClosing)
{
    X11WindowCapture capture(s_display->display());
    FakeRunningApps apps;
    Mirrors mirrors(capture, apps);
    Hands hands(s_display->display());
    const quint32 window = s_display->colourWindow(QRect(200, 200, 400, 300), QColor(200, 40, 40));
    MirrorSource source{{window, QRectF(200, 200, 400, 300), 0, 7, "Paint", "Canvas"}, QSizeF(400, 300), {}};
    MirrorWindow* m = mirrors.mirror(source, QRectF(100, 100, 200, 100));
    // An invalid colour while there is no frame yet, so the waits below can't match early.
    // Otherwise it samples the middle of the frame.
    const auto colour = [&] {
        return m->frame().isNull() ? QColor()
                                   : m->frame().pixelColor(m->frame().width() / 2, m->frame().height() / 2);
    };
    ASSERT_TRUE(waitFor([&] { return colour() == QColor(200, 40, 40); }));
    EXPECT_EQ(m->frame().size(), QSize(200, 100));
    hands.recolour(window, QColor(30, 30, 220));
    EXPECT_TRUE(waitFor([&] { return colour() == QColor(30, 30, 220); }));

    // A change to a corner of the part comes alone; the panel draws it where it belongs, and
    // the rest as it was, when asked for those pixels only.
    const QColor green(20, 180, 60), blue(30, 30, 220);
    // The mirrored part begins at (100, 100) in the window, so this fill covers frame pixels 10 to
    // 29 across and 5 to 24 down. Pixel (20, 15) lies inside it and (50, 50) outside.
    s_display->fillWindow(window, QRect(110, 105, 20, 20), green);
    EXPECT_TRUE(waitFor([&] { return m->frame().pixelColor(20, 15) == green; }));
    EXPECT_EQ(m->frame().pixelColor(50, 50), blue);
    // Works out where the panel draws the frame: scaled to fit with its proportions kept, and
    // centred. A 400x300 panel would show the 200x100 frame at scale 2 from (0, 50), putting the
    // centre of frame pixel (20, 15) at (41, 81).
    const QSizeF shown = QSizeF(m->frame().size()).scaled(QSizeF(m->size()), Qt::KeepAspectRatio);
    const double scale = shown.width() / m->frame().width();
    const QPointF origin((m->width() - shown.width()) / 2, (m->height() - shown.height()) / 2);
    const auto panelAt = [&](QPointF framePixel) {
        return (origin + (framePixel + QPointF(0.5, 0.5)) * scale).toPoint();
    };
    for (const auto& [at, expected] :
         {std::pair{QPointF(20, 15), green}, std::pair{QPointF(150, 70), blue}}) {
        // Magenta is neither expected colour, so a pixel the panel leaves undrawn fails the check.
        QImage panel(m->size(), QImage::Format_RGB32);
        panel.fill(Qt::magenta);
        const QPoint p = panelAt(at);
        // render() puts the region's corner at the offset.
        m->render(&panel, p - QPoint(3, 3), QRegion(QRect(p - QPoint(3, 3), QSize(7, 7))));
        EXPECT_EQ(panel.pixelColor(p), expected) << at.x() << "," << at.y();
    }
    s_display->destroyWindow(window);
    ASSERT_TRUE(waitFor([&] { return m->state() == MirrorWindow::State::stopped; }));
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Mirror stopped: the window closed"));
    // A stopped mirror stays open to show its message; it leaves the list when it is closed.
    EXPECT_TRUE(mirrors.open().contains(m));
    m->close();
    EXPECT_TRUE(mirrors.open().isEmpty());
}

} // namespace

namespace {

// A real application under a reparenting window manager: xterm in openbox, listed by the window
// system, chosen, mirrored, and closed.
TEST(PresentX11Desktop, AnXtermUnderOpenboxIsOfferedMirroredAndItsClosingTold)
{
    XServer server;
    ASSERT_TRUE(server.start()) << server.error().constData();
    ASSERT_TRUE(server.startWindowManager()) << server.error().constData();
    const pid_t xterm = ::fork();
    // The child shares the test's memory image, so it ends with _exit if xterm can't be started:
    // no exit handlers or further tests run in it.
    if (xterm == 0) {
        ::setenv("DISPLAY", server.display().constData(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("xterm", "xterm", "-bg", "#c82828", "-geometry", "80x24+40+40", "-e", "sleep", "60",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(xterm, 0);
    X11RunningApps apps(server.display());
    X11WindowCapture capture(server.display());
    Mirrors mirrors(capture, apps);
    QList<MirrorChoice::Window> offered;
    // A loaded machine can be slow to start an xterm.
    ASSERT_TRUE(waitFor(
        [&] {
            offered = mirrors.candidates();
            return !offered.isEmpty();
        },
        20000))
        << apps.windows().size() << " windows listed";
    ASSERT_EQ(offered.size(), 1);
    // exec keeps the process id, so the one fork returned is also the xterm's.
    EXPECT_EQ(offered[0].pid, xterm);
    EXPECT_FALSE(offered[0].appName.isEmpty());

    // The chooser's look: the window's own picture, without openbox's frame around it.
    const MirrorSource source = Mirrors::look(capture, offered[0], 340);
    ASSERT_FALSE(source.thumbnail.isNull());
    EXPECT_EQ(source.thumbnail.width(), 340);
    EXPECT_LT(source.size.width(), offered[0].frame.width() + 0.5);
    // Near the bottom and well to the right, clear of any text, so the pixel is the background:
    // #c82828.
    EXPECT_EQ(source.thumbnail.pixelColor(300, source.thumbnail.height() - 4), QColor(0xc8, 0x28, 0x28));

    // An empty part means the whole window, so the frame has the source's full size.
    MirrorWindow* m = mirrors.mirror(source, QRectF());
    ASSERT_TRUE(waitFor([&] { return !m->frame().isNull(); }));
    EXPECT_EQ(m->frame().size(), source.size.toSize());
    ::kill(xterm, SIGTERM);
    ::waitpid(xterm, nullptr, 0);
    // The process has already been reaped, but word of its window's end still has to come through
    // the event loop.
    ASSERT_TRUE(waitFor([&] { return m->state() == MirrorWindow::State::stopped; }));
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Mirror stopped: the window closed"));
    m->close();
}

} // namespace
