// The screen tools in a real Wayland session: sway headless with Xwayland, its portal
// (xdg-desktop-portal with xdg-desktop-portal-wlr) on the session's bus, as a user who is not
// root, the whole app's Linux backends in this process on Xwayland. The still comes from the
// portal, so it shows native Wayland windows and what sway paints itself; keys come from wtype
// and the pointer from sway's seat, as a user's would.
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/PresentTools.h"
#include "Kettlewing/Screen/ColorPickerOverlay.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Stage/Guests/GuestStills.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/ScreenGrab.h"
#include "tests/e2e/WaylandPaste.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
WaylandSession::Options swayWithItsPortal()
{
    WaylandSession::Options o;
    o.compositor = WaylandSession::Compositor::sway;
    o.portal = true;
    return o;
}

WaylandBeforeMain& session()
{
    static WaylandBeforeMain s(swayWithItsPortal());
    return s;
}

const bool startedBeforeMain = (session(), true);

QRgb pixelOnScreen(int x, int y)
{
    const QImage still = QImage::fromData(session().session()->grim(x, y, 1, 1), "PNG");
    return still.isNull() ? 0 : still.pixel(0, 0) & 0xFFFFFF;
}

// What a window shows at `point` once one covers sway's background there; 0 when none does within
// 15 s.
QRgb coveredPixel(QPoint point)
{
    QRgb pixel = 0;
    const bool covered = QTest::qWaitFor(
        [&] {
            pixel = pixelOnScreen(point.x(), point.y());
            return pixel != 0 && pixel != WaylandSession::swayBackground;
        },
        15000);
    return covered ? pixel : 0;
}

class ScreenToolsOnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session().session() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << session().why();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        tools = std::make_unique<ScreenTools>();
        if (!pointerOnTheSeat(sway()))
            KW_UNAVAILABLE() << "no pointer on sway's seat (KettlewingVirtualPointer)";
    }
    void TearDown() override
    {
        if (Overlay* o = Overlay::current()) o->end();
        if (HUDView* toast = HUD::panel()) delete toast;
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tools.reset();
        Platform::reset();
    }

    // The overlay being opened, once its windows have drawn.
    static Overlay* waitForTheOverlay()
    {
        (void)QTest::qWaitFor([] { return Overlay::current() != nullptr; }, 15000);
        QPointer<Overlay> o = Overlay::current();
        if (!o || !QTest::qWaitFor([&] { return !o || !o->windows().isEmpty(); }, 30000)) return nullptr;
        return o;
    }

    WaylandSession& sway() { return *session().session(); }

    // Puts the pointer there with a motion the window under it sees: sway's `cursor set` moves
    // the cursor without telling any client.
    void pointTo(int x, int y)
    {
        sway().swaymsg({"seat", "-", "cursor", "set", std::to_string(x - 1), std::to_string(y - 1)});
        sway().swaymsg({"seat", "-", "cursor", "move", "1", "1"});
    }

    // A pointer on sway's seat, which a headless sway lacks: without one, clients get no
    // pointer and `seat - cursor` moves reach no window.
    static bool pointerOnTheSeat(WaylandSession& sway)
    {
        static bool added = false;
        const auto offered = [&] {
            const QJsonArray seats = QJsonDocument::fromJson(sway.swaymsg({"-t", "get_seats"})).array();
            return !seats.isEmpty() &&
                   (seats.first().toObject().value(QStringLiteral("capabilities")).toInt() & 1);
        };
        if (!added) {
            added = sway.spawn({TestEnvironment::besideThisBinary("KettlewingVirtualPointer")}) > 0;
            if (!added) return false;
        }
        return QTest::qWaitFor(offered, 10000);
    }

    std::unique_ptr<ScreenTools> tools;
};
} // namespace

TEST_F(ScreenToolsOnSway, theSessionLetsTheScreenToolsSeeTheScreenWithNoGate)
{
    const PermissionProbe& probe = Platform::get<PermissionProbe>();
    EXPECT_TRUE(probe.isGranted(Permission::screenRecording));
    EXPECT_FALSE(probe.sessionRefuses(Permission::screenRecording));
    const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 1);
    EXPECT_EQ(outcome.shots[0].image.size(), QSize(WaylandSession::width, WaylandSession::height));
    EXPECT_EQ(outcome.shots[0].image.pixel(7, 7) & 0xFFFFFF, WaylandSession::swayBackground);
}

TEST_F(ScreenToolsOnSway, aClickCopiesTheExactColourThatSwayPaintedItself)
{
    tools->pickColor();
    Overlay* overlay = waitForTheOverlay();
    ASSERT_NE(overlay, nullptr) << "the colour picker didn't open";
    auto* view = qobject_cast<ColorPickerOverlay*>(overlay->windows().value(0)->content());
    ASSERT_NE(view, nullptr);
    pointTo(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->point().has_value(); }, 15000))
        << "no pointer on the overlay";
    sway().swaymsg({"seat", "-", "cursor", "press", "button1"});
    sway().swaymsg({"seat", "-", "cursor", "release", "button1"});
    EXPECT_TRUE(QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 15000));
    // Where another app pastes it from: the Wayland clipboard, once Xwayland has handed it over.
    QByteArray got;
    EXPECT_TRUE(clipboardBecomes(sway(), "#336699", &got)) << got.toStdString();
}

TEST_F(ScreenToolsOnSway, anOverlayCoversANativeWindowTakesEscAndGivesTheFocusBack)
{
    ASSERT_GT(sway().foot(QStringLiteral("kw-covered")), 0) << sway().error().toStdString();
    // Away from the pointer, which sway draws over what lies beneath.
    const QPoint away(WaylandSession::width / 4, WaylandSession::height * 3 / 4);
    const QRgb footPixel = coveredPixel(away);
    ASSERT_NE(footPixel, 0u) << "foot doesn't cover the middle";
    tools->pickColor();
    Overlay* overlay = waitForTheOverlay();
    ASSERT_NE(overlay, nullptr);
    // The loupe follows the pointer: where it is drawn, the screen shows the overlay's pixels,
    // not foot's.
    const QPoint middle(WaylandSession::width / 2, WaylandSession::height / 2);
    auto* view = qobject_cast<ColorPickerOverlay*>(overlay->windows().value(0)->content());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pointTo(middle.x(), middle.y());
            return view->point().has_value();
        },
        15000));
    const QImage shown =
        QImage::fromData(sway().grim(0, 0, WaylandSession::width, WaylandSession::height), "PNG");
    ASSERT_FALSE(shown.isNull());
    const QImage drawn = overlay->windows().value(0)->grab().toImage();
    int differ = 0;
    for (int y = middle.y() - 100; y < middle.y() + 100; y += 5)
        for (int x = middle.x() - 100; x < middle.x() + 100; x += 5)
            differ += (shown.pixel(x, y) & 0xFFFFFF) != (drawn.pixel(x, y) & 0xFFFFFF);
    EXPECT_LT(differ, 40 * 40 / 20) << "the screen doesn't show the overlay over foot";

    // wtype's keyboard stays a moment after the key, as Xwayland reads its keymap only then;
    // even so Xwayland may take the key with the keymap before (a known wtype and Xwayland
    // race), so a key that came to nothing is typed again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sway().type({"-k", "Escape", "-s", "300"});
            return QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 1000);
        },
        15000))
        << "Esc didn't reach it";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("kw-covered"); }, 15000))
        << sway().focusedWindow().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelOnScreen(away.x(), away.y()) == footPixel; }, 15000))
        << "the overlay is still shown";
}

// The Shortcut Guide's and the Coach's front app while a native Wayland window is in front, where
// Xwayland names no active window: the accessibility tree's active window.
TEST_F(ScreenToolsOnSway, theFrontAppOfANativeWindowComesFromTheAccessibilityTree)
{
    // A keyboard on the seat, which a headless sway lacks: without one no window has the
    // keyboard focus a toolkit calls active. wtype's lasts while it waits to type.
    ASSERT_GT(sway().spawn({"wtype", "-s", "600000", "-k", "Shift_L"}), 0);
    const pid_t zenity = sway().spawn(
        {"env", "GDK_BACKEND=wayland", "zenity", "--info", "--title=Front on sway", "--text=In front"});
    ASSERT_GT(zenity, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("zenity"); }, 15000))
        << "zenity's native window didn't take the focus: " << sway().focusedWindow().toStdString();
    std::optional<DesktopWindow> front;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            front = Platform::get<RunningApps>().focusedWindow();
            return front && front->pid == zenity;
        },
        15000))
        << (front ? front->pid : 0) << " for " << zenity;
    if (front) EXPECT_EQ(front->title, QStringLiteral("Front on sway"));
}

// The break screen: over the native window, its keys (the arrows change the time, Esc ends it),
// and the focus back where it was.
TEST_F(ScreenToolsOnSway, theBreakScreenCoversANativeWindowTakesItsKeysAndGivesTheFocusBack)
{
    ASSERT_GT(sway().foot(QStringLiteral("kw-at-work")), 0) << sway().error().toStdString();
    const QPoint away(WaylandSession::width / 4, WaylandSession::height * 3 / 4);
    const QRgb footPixel = coveredPixel(away);
    ASSERT_NE(footPixel, 0u);
    BreakScreens& breaks = BreakScreens::shared();
    breaks.start(5);
    ASSERT_FALSE(breaks.windows().isEmpty());
    OverlayWindow* window = breaks.windows().first();
    // Shown over foot: the screen shows what the break window draws.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage drawn = window->grab().toImage();
            return !drawn.isNull() &&
                   pixelOnScreen(away.x(), away.y()) == (drawn.pixel(away - window->pos()) & 0xFFFFFF) &&
                   pixelOnScreen(away.x(), away.y()) != footPixel;
        },
        15000))
        << "the break screen doesn't cover foot";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sway().type({"-k", "Escape", "-s", "300"});
            return QTest::qWaitFor([&] { return breaks.windows().isEmpty(); }, 1000);
        },
        15000))
        << "Esc didn't reach it";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("kw-at-work"); }, 15000))
        << sway().focusedWindow().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelOnScreen(away.x(), away.y()) == footPixel; }, 15000));
}

// The guests' screen: a still of the display through the portal, scaled and encoded for them,
// off the main thread.
TEST_F(ScreenToolsOnSway, theGuestsGetAStillOfTheDisplayThatSwayPainted)
{
    GuestStills stills(Platform::shared<ScreenGrab>());
    QString sent;
    ASSERT_TRUE(
        stills.take(QGuiApplication::primaryScreen(), {}, [&](QString jpeg) { sent = std::move(jpeg); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.isEmpty(); }, 15000)) << "no still for the guests";
    const QImage still = QImage::fromData(QByteArray::fromBase64(sent.toLatin1()), "JPEG");
    ASSERT_EQ(still.size(),
              QSize(GuestStills::width, GuestStills::width * WaylandSession::height / WaylandSession::width));
    // JPEG's rounding, a step or two per channel.
    const QColor seen = still.pixelColor(40, 40);
    EXPECT_LE(std::abs(seen.red() - 0x33) + std::abs(seen.green() - 0x66) + std::abs(seen.blue() - 0x99), 9)
        << seen.name().toStdString();
}

// At two pixels a point sway gives Xwayland the output's size in points; the still keeps the
// output's own pixels, and the picker reads one of them.
TEST_F(ScreenToolsOnSway, atScaleTwoTheStillHasTheOutputsPixels)
{
    struct Restore {
        WaylandSession& sway;
        ~Restore() { sway.swaymsg({"output", "HEADLESS-1", "scale", "1"}); }
    } restore{sway()};
    sway().swaymsg({"output", "HEADLESS-1", "scale", "2"});
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return QGuiApplication::primaryScreen()->geometry().size() ==
                   QSize(WaylandSession::width / 2, WaylandSession::height / 2);
        },
        15000))
        << "Xwayland's screen didn't follow the scale";
    const ScreenGrab::Outcome outcome = Platform::get<ScreenGrab>().captureAll().result();
    ASSERT_FALSE(outcome.failed) << outcome.error.toStdString();
    ASSERT_EQ(outcome.shots.size(), 1);
    EXPECT_EQ(outcome.shots[0].scale, 2);
    EXPECT_EQ(outcome.shots[0].image.size(), QSize(WaylandSession::width, WaylandSession::height));
    EXPECT_EQ(outcome.shots[0].frame.size(), QSize(WaylandSession::width / 2, WaylandSession::height / 2));
    EXPECT_EQ(outcome.shots[0].image.pixel(WaylandSession::width - 3, WaylandSession::height - 3) & 0xFFFFFF,
              WaylandSession::swayBackground);
}

// Every frozen-screen tool opens over the still of a native window, ends with Esc and hands the
// focus back.
TEST_F(ScreenToolsOnSway, eachScreenToolOpensOverANativeWindowAndEscEndsIt)
{
    ASSERT_GT(sway().foot(QStringLiteral("kw-under-tools")), 0) << sway().error().toStdString();
    struct Row {
        const char* tool;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"Color Picker", [&] { tools->pickColor(); }},   {"Text Extractor", [&] { tools->extractText(); }},
        {"Screen Ruler", [&] { tools->measure(); }},     {"Zoom", [] { PresentTools::shared().zoom(); }},
        {"Draw", [] { PresentTools::shared().draw(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        row.open();
        Overlay* overlay = waitForTheOverlay();
        ASSERT_NE(overlay, nullptr) << "didn't open";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                sway().type({"-k", "Escape", "-s", "300"});
                return QTest::qWaitFor([] { return Overlay::current() == nullptr; }, 1000);
            },
            15000))
            << "Esc didn't end it";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sway().focusedWindow() == QStringLiteral("kw-under-tools"); }, 15000))
            << sway().focusedWindow().toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Window Mirror streams through the portal's screen cast: its chooser opens, with no gate.
TEST_F(ScreenToolsOnSway, windowMirrorOpensItsChooserWithNoGate)
{
    Mirrors::shared().pick();
    const auto windows = ToolWindows::openWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.front()->windowTitle(), QStringLiteral("Window Mirror"));
}
