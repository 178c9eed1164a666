// Zoom and draw and the break clock on a real X server: a private Xvfb of two screens (two
// displays to Qt) with openbox, the real hot keys, stills and windows; only the sound is a fake.
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/PresentTools.h"
#include "Kettlewing/Present/ZoomDrawView.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSound.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Platform.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Screen/ScreenDisplay.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/e2e/ForeignWindow.h"
#include "tests/e2e/XTestHands.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// X keycodes of the default evdev keymap.
constexpr uint8_t keyZ = 52, keyD = 40, keyB = 56, keyEscape = 9, keyUp = 111, keyDown = 116;

// One Xvfb of two screens for the binary, with openbox, started before the test main makes the
// application so that Qt connects to it. Not started for the test listing at build time.
struct PrivateX {
    DesktopBeforeMain desktop{std::string(), {QSize(1280, 800), QSize(1024, 768)}};
    QByteArray display = desktop.server.display();
    QByteArray why = QByteArray::fromStdString(desktop.why);
};

PrivateX& privateX()
{
    static PrivateX x;
    return x;
}

const bool startedBeforeMain = (privateX(), true);

bool keyboardIsFree()
{
    return keyboardIsFree(privateX().display);
}

// What another client sees on X screen `screen` at a root point: the screenshot of one pixel.
QColor screenPixel(int screen, QPoint at)
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    QColor colour;
    xcb_get_image_reply_t* r = xcb_get_image_reply(c,
                                                   xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, it.data->root,
                                                                 int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
                                                   nullptr);
    if (r && xcb_get_image_data_length(r) >= 4) {
        const uint8_t* p = xcb_get_image_data(r);
        colour = QColor(p[2], p[1], p[0]);
    }
    std::free(r);
    xcb_disconnect(c);
    return colour;
}

// Pointer moves and the left button through XTest, as a user's.
void fake(uint8_t type, uint8_t detail, QPoint at = {})
{
    xcb_connection_t* c = xcb_connect(privateX().display.constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

bool near(QColor a, QColor b, int slack = 40)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

class PresentOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (privateX().display.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << privateX().why.constData();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        Platform::install<Sound>(sound);
        auto permissions = std::make_shared<FakePermissionProbe>();
        for (Permission p : allPermissions)
            permissions->granted[p] = true;
        Platform::install<PermissionProbe>(permissions);
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
        center = std::make_unique<HotKeyCenter>(Platform::shared<GlobalHotKeys>());
        tools = std::make_unique<PresentTools>(*center);
        if (!others.attach(privateX().display)) KW_UNAVAILABLE() << others.error().constData();
        ASSERT_TRUE(keyboard.isValid());
    }

    void TearDown() override
    {
        if (Overlay* o = Overlay::current()) o->end();
        BreakScreens::shared().stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tools.reset();
        center.reset();
        Platform::reset();
    }

    // Control-Option-Command (Control, Alt, Super here) with `key`.
    void chord(uint8_t key)
    {
        keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, key});
    }

    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    std::unique_ptr<HotKeyCenter> center;
    std::unique_ptr<PresentTools> tools;
    ScreenDisplay others;
    XTestClient keyboard{privateX().display.toStdString()};
};

TEST_F(PresentOnX, theZoomKeyMagnifiesADragDrawsAndEscFreesTheKeyboard)
{
    // Another program's window of two colours, left half blue, right half yellow.
    const QRect where(400, 300, 400, 200);
    QImage picture(where.size(), QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() / 2; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(255, 255, 0));
    others.pictureWindow(where, picture);
    others.movePointer(where.center());
    others.sync();

    ASSERT_TRUE(center->registerTool(Shortcut{6, DefaultShortcuts::held}, ToolID::zoomDraw,
                                     [this] { tools->zoom(); }));
    tools->applyKeys({ToolID::zoomDraw});
    chord(keyZ);
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); },
                                15000));
    QPointer<Overlay> overlay = Overlay::current();
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardIsFree(); }, 15000)) << "the overlay takes the keyboard";
    auto* view = qobject_cast<ZoomDrawView*>(overlay->keyWindow()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->zoom(), 2);

    // Magnified twice around the window's centre: 100 points left of the centre is blue, 100
    // right is yellow, and 300 away on either side is still the window (150 unmagnified).
    const QPoint c = where.center();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return near(screenPixel(0, c + QPoint(-300, 0)), QColor(0, 0, 255)); }, 15000));
    EXPECT_TRUE(near(screenPixel(0, c + QPoint(300, 0)), QColor(255, 255, 0)));
    EXPECT_TRUE(near(screenPixel(0, c + QPoint(0, -150)), QColor(0, 0, 255)) ||
                near(screenPixel(0, c + QPoint(0, -150)), QColor(255, 255, 0)));

    // A horizontal drag low on the screen draws red over the magnified picture.
    const QPoint from(200, 700), to(600, 700);
    fake(XCB_MOTION_NOTIFY, 0, from);
    fake(XCB_BUTTON_PRESS, 1);
    for (int step = 1; step <= 8; ++step)
        fake(XCB_MOTION_NOTIFY, 0, from + (to - from) * step / 8);
    fake(XCB_BUTTON_RELEASE, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->drawing().strokes.size() == 1; }, 15000));
    EXPECT_TRUE(view->isFrozen());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return near(screenPixel(0, QPoint(400, 700)), QColor(227, 74, 71)); }, 15000))
        << "the stroke is on screen";

    keyboard.tap({keyEscape});
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([] { return keyboardIsFree(); }, 15000));
}

TEST_F(PresentOnX, theBreakKeyShowsTheClockOnBothDisplaysAndArrowsChangeIt)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the server has two screens";
    tools->setBreakMinutes(10);
    tools->applyKeys({ToolID::zoomDraw});
    ASSERT_TRUE(center->isExtraRegistered("presentBreak"));
    chord(keyB);
    BreakScreens& breaks = BreakScreens::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return breaks.timer().has_value(); }, 15000));
    ASSERT_EQ(breaks.windows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        OverlayWindow* window = breaks.windows()[i];
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->windowHandle()->screen(), QGuiApplication::screens()[i]);
        auto* view = qobject_cast<BreakView*>(window->content());
        EXPECT_EQ(view->clock(), "10:00");
        // The corner of each X screen shows the dark break window, not the grey root.
        EXPECT_TRUE(QTest::qWaitFor([i] { return near(screenPixel(i, QPoint(5, 5)), Qt::black, 36); }, 15000))
            << "screen " << i;
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(breaks.windows().first(), 15000)) << "the break takes the focus";
    auto* second = qobject_cast<BreakView*>(breaks.windows()[1]->content());
    keyboard.tap({keyUp});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return second->clock() == "11:00" || second->clock() == "10:59"; }, 15000));
    keyboard.tap({keyDown});
    keyboard.tap({keyDown});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return second->clock() == "9:00" || second->clock() == "8:59"; }, 15000));

    // A second start replaces the first: one set of windows, and no sound from either.
    QList<QPointer<OverlayWindow>> first{breaks.windows()[0], breaks.windows()[1]};
    chord(keyB);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !first[0] && !first[1] && breaks.windows().size() == 2; }, 15000));
    EXPECT_EQ(qobject_cast<BreakView*>(breaks.windows()[0]->content())->clock(), "10:00");
    EXPECT_TRUE(sound->played.isEmpty());

    // Esc goes to the new break window once it has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(breaks.windows().first(), 15000))
        << "the new break takes the focus";
    keyboard.tap({keyEscape});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !breaks.timer() && breaks.windows().isEmpty(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([] { return keyboardIsFree(); }, 15000));
}

// Black at 0.88 over the desktop: blended by the compositor when one runs, else laid over a
// still of each display taken as the break began.
TEST_F(PresentOnX, theBreakScreenShowsTheDesktopFaintlyThroughWithAndWithoutACompositor)
{
    const QColor desktop(250, 130, 10);
    const double through = 1 - BreakView::dimming;
    const QColor changed(20, 120, 250);
    const auto faintly = [&](QColor c) {
        return QColor(int(c.red() * through), int(c.green() * through), int(c.blue() * through));
    };
    ForeignWindow backdrop(privateX().display, QRect(0, 0, 1280, 800), desktop);
    BreakScreens& breaks = BreakScreens::shared();
    const auto compositorRuns = [] { return X11Compositing(privateX().display).active(); };
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with xcompmgr" : "without a compositor");
        pid_t xcompmgr = -1;
        if (compositor) {
            xcompmgr = privateX().desktop.server.spawn({"xcompmgr"});
            ASSERT_TRUE(QTest::qWaitFor(compositorRuns, 10000))
                << "xcompmgr is installed with the project's packages";
        }
        backdrop.fill(QRect(0, 0, 1280, 800), desktop);
        breaks.start(5);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(breaks.windows().first(), 15000));
        QColor seen;
        const auto shows = [&](QColor expected) {
            for (const QPoint at : {QPoint(5, 5), QPoint(1200, 760)})
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return near(seen = screenPixel(0, at), expected, 8); }, 15000))
                    << seen.name().toStdString() << " at " << at.x() << "," << at.y() << ", not "
                    << expected.name().toStdString();
        };
        shows(faintly(desktop));
        // A change beneath shows through live where the compositor blends; the still stays as it was.
        backdrop.fill(QRect(0, 0, 1280, 800), changed);
        if (compositor) shows(faintly(changed));
        breaks.stop();
        if (xcompmgr > 0) {
            ::kill(xcompmgr, SIGTERM);
            ::waitpid(xcompmgr, nullptr, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !compositorRuns(); }, 5000));
        }
    }
}

// What the screen shows while strokes are drawn, read back off it: a Shift line dragged out and
// swung elsewhere shows whole, with nothing left where it was on the way; a pen stroke across it
// leaves the line whole on both sides of the crossing. In draw mode and in zoom mode, with and
// without a compositor.
TEST_F(PresentOnX, strokesShowWholeWhileDrawnAndLeaveNothingBehind)
{
    const QColor desktop(40, 150, 210), red(227, 74, 71), green(28, 176, 122);
    ForeignWindow backdrop(privateX().display, QRect(0, 0, 1280, 800), desktop);
    const auto compositorRuns = [] { return X11Compositing(privateX().display).active(); };
    // The Shift line ends from `a` to `c`, by way of `b`; the pen crosses it at x = 450.
    const QPoint a(200, 300), b(1100, 300), c(700, 600);
    const auto onLine = [&](int x) {
        return QPoint(x, a.y() + (x - a.x()) * (c.y() - a.y()) / (c.x() - a.x()));
    };
    const auto steps = [](QPoint from, QPoint to) {
        for (int i = 1; i <= 8; ++i) {
            fake(XCB_MOTION_NOTIFY, 0, from + (to - from) * i / 8);
            QTest::qWait(15);
        }
    };
    const auto shows = [](const QList<QPoint>& points, QColor colour, QString* seen) {
        for (const QPoint p : points) {
            const QColor got = screenPixel(0, p);
            if (!near(got, colour)) {
                *seen = QStringLiteral("%1 at %2,%3").arg(got.name()).arg(p.x()).arg(p.y());
                return false;
            }
        }
        return true;
    };
    for (const bool zoom : {false, true})
        for (const bool compositor : {false, true}) {
            SCOPED_TRACE(std::string(zoom ? "zoom mode" : "draw mode") +
                         (compositor ? ", with xcompmgr" : ", without a compositor"));
            pid_t xcompmgr = -1;
            if (compositor) {
                xcompmgr = privateX().desktop.server.spawn({"xcompmgr"});
                ASSERT_TRUE(QTest::qWaitFor(compositorRuns, 10000))
                    << "xcompmgr is installed with the project's packages";
            }
            // A compositor just started paints the screen a moment later: the still is taken of
            // the desktop once it shows.
            QString before;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return shows({a, b, c}, desktop, &before);
                },
                15000))
                << "the desktop: " << before.toStdString();
            others.movePointer(QPoint(640, 100));
            others.sync();
            if (zoom)
                tools->zoom();
            else
                tools->draw();
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); }, 15000));
            auto* view = qobject_cast<ZoomDrawView*>(Overlay::current()->windows().first()->content());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardIsFree(); }, 15000));
            QString seen;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return shows({a, b, c}, desktop, &seen);
                },
                15000))
                << "the still of the desktop: " << seen.toStdString();

            keyboard.press(XTestClient::shiftL);
            keyboard.sync();
            fake(XCB_MOTION_NOTIFY, 0, a);
            fake(XCB_BUTTON_PRESS, 1);
            steps(a, b);
            steps(b, c);
            fake(XCB_BUTTON_RELEASE, 1);
            keyboard.release(XTestClient::shiftL);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->drawing().strokes.size() == 1; }, 15000));
            ASSERT_EQ(view->drawing().strokes.first().kind, Stroke::Kind::line);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return shows({onLine(325), onLine(450), onLine(575)}, red, &seen);
                },
                5000))
                << "the line shows whole: " << seen.toStdString();
            // Where the line lay on the way: out to the right, then swung down.
            const auto onTheWay = [&](int step, double along) {
                const QPointF end = QPointF(b) + QPointF(c - b) * step / 8.0;
                return (QPointF(a) + (end - QPointF(a)) * along).toPoint();
            };
            EXPECT_TRUE(shows({QPoint(650, 300), QPoint(875, 300), QPoint(1060, 300), onTheWay(2, 0.8),
                               onTheWay(4, 0.5), onTheWay(6, 0.9)},
                              desktop, &seen))
                << "what the line covered on the way is gone: " << seen.toStdString();

            // A green pen stroke down across the line.
            keyboard.tap({42}); // G
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return view->drawing().color == QStringLiteral("green"); }, 5000));
            fake(XCB_MOTION_NOTIFY, 0, QPoint(450, 350));
            fake(XCB_BUTTON_PRESS, 1);
            steps(QPoint(450, 350), QPoint(450, 550));
            fake(XCB_BUTTON_RELEASE, 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->drawing().strokes.size() == 2; }, 15000));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return shows({QPoint(450, 400), QPoint(450, 500)}, green, &seen);
                },
                5000))
                << "the pen stroke: " << seen.toStdString();
            // Beside the pen, within what its drawing repainted, the line is still there.
            EXPECT_TRUE(shows({onLine(444), onLine(446), onLine(447), onLine(453), onLine(454), onLine(456)},
                              red, &seen))
                << "the line beside the crossing: " << seen.toStdString();

            keyboard.tap({keyEscape});
            EXPECT_TRUE(
                QTest::qWaitFor([] { return Overlay::current() == nullptr && keyboardIsFree(); }, 15000));
            if (xcompmgr > 0) {
                ::kill(xcompmgr, SIGTERM);
                ::waitpid(xcompmgr, nullptr, 0);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !compositorRuns(); }, 5000));
            }
        }
}

TEST_F(PresentOnX, theDrawKeyOpensTheUnmagnifiedScreenToDrawOn)
{
    tools->applyKeys({ToolID::zoomDraw});
    chord(keyD);
    ASSERT_TRUE(QTest::qWaitFor([] { return Overlay::current() && !Overlay::current()->windows().isEmpty(); },
                                15000));
    auto* view = qobject_cast<ZoomDrawView*>(Overlay::current()->windows().first()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->zoom(), 1);
    EXPECT_TRUE(view->isFrozen());
    ASSERT_TRUE(QTest::qWaitFor([] { return !keyboardIsFree(); }, 15000));
    keyboard.tap({keyEscape});
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr && keyboardIsFree(); }, 15000));
}

} // namespace
