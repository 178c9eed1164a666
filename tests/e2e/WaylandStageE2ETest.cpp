// The Stage in a real Wayland session: sway headless with Xwayland, as a user who is not root,
// the app's Linux backends in this process on Xwayland, foot as the native window under it. The
// pointer comes from sway's seat, keys from wtype, the screen from grim.
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
WaylandSession::Options swayOptions()
{
    WaylandSession::Options o;
    o.compositor = WaylandSession::Compositor::sway;
    // Only a click moves the focus, so a click that reaches a window shows in sway's focus.
    o.swayConfig = "focus_follows_mouse no\n";
    return o;
}

WaylandBeforeMain& session()
{
    static WaylandBeforeMain s(swayOptions());
    return s;
}

const bool startedBeforeMain = (session(), true);

class StageOnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session().session() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << session().why();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        if (!pointerOnTheSeat()) KW_UNAVAILABLE() << "no pointer on sway's seat (KettlewingVirtualPointer)";
        StageController::shared().close();
        StageController::shared().setTool(StageTool::pen);
    }
    void TearDown() override
    {
        StageController::shared().close();
        for (pid_t pid : foots)
            ::kill(pid, SIGTERM);
        (void)QTest::qWaitFor([&] { return sway().focusedWindow().isEmpty(); }, 5000);
        foots.clear();
        for (const std::string& name : added)
            sway().swaymsg({"output", name, "disable"});
        added.clear();
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }

    WaylandSession& sway() { return *session().session(); }
    // A foot window, closed when the test ends.
    pid_t foot(const char* appId)
    {
        const pid_t pid = sway().foot(QString::fromLatin1(appId));
        if (pid > 0) foots.push_back(pid);
        return pid;
    }
    std::vector<pid_t> foots;

    // sway's `cursor set` moves the cursor without telling any client; the motion after it does.
    void pointTo(QPoint at)
    {
        sway().swaymsg(
            {"seat", "-", "cursor", "set", std::to_string(at.x() - 1), std::to_string(at.y() - 1)});
        sway().swaymsg({"seat", "-", "cursor", "move", "1", "1"});
    }
    void click(QPoint at)
    {
        pointTo(at);
        sway().swaymsg({"seat", "-", "cursor", "press", "button1"});
        sway().swaymsg({"seat", "-", "cursor", "release", "button1"});
    }

    QImage screen() const
    {
        return QImage::fromData(
            session().session()->grim(0, 0, WaylandSession::width, WaylandSession::height), "PNG");
    }

    bool pointerOnTheSeat()
    {
        static bool added = false;
        const auto offered = [&] {
            const QJsonArray seats = QJsonDocument::fromJson(sway().swaymsg({"-t", "get_seats"})).array();
            return !seats.isEmpty() &&
                   (seats.first().toObject().value(QStringLiteral("capabilities")).toInt() & 1);
        };
        if (!added) {
            added = sway().spawn({TestEnvironment::besideThisBinary("KettlewingVirtualPointer")}) > 0;
            if (!added) return false;
        }
        return QTest::qWaitFor(offered, 10000);
    }

    // Foot's colour where the stroke goes, once foot covers it; 0 where it never does.
    QRgb footAt(QPoint at)
    {
        QRgb pixel = 0;
        const bool covered = QTest::qWaitFor(
            [&] {
                const QImage shown = screen();
                pixel = shown.isNull() ? 0 : shown.pixel(at) & 0xFFFFFF;
                return pixel != 0 && pixel != WaylandSession::swayBackground;
            },
            15000);
        return covered ? pixel : 0;
    }

    // Points of the row from `from` `length` pixels to the right whose colour on screen is
    // not `under`.
    int changedAlong(QPoint from, int length, QRgb under)
    {
        const QImage shown = screen();
        if (shown.isNull()) return -1;
        int changed = 0;
        for (int x = from.x(); x < from.x() + length; x += 4)
            changed += (shown.pixel(x, from.y()) & 0xFFFFFF) != under;
        return changed;
    }

    // An output of sway's right of the first, `size` large: its place in the layout, empty when
    // sway made none. It goes with the test.
    QRect addOutput(QSize size)
    {
        const auto names = [&] {
            QStringList out;
            for (const auto& o : QJsonDocument::fromJson(sway().swaymsg({"-t", "get_outputs"})).array())
                out << o.toObject().value(QStringLiteral("name")).toString();
            return out;
        };
        const QStringList before = names();
        sway().swaymsg({"create_output"});
        QString made;
        for (const QString& name : names())
            if (!before.contains(name)) made = name;
        if (made.isEmpty()) return {};
        added.push_back(made.toStdString());
        // Placed outputs only: sway lays out the others after them.
        sway().swaymsg({"output", "HEADLESS-1", "position", "0", "0"});
        sway().swaymsg({"output", made.toStdString(), "resolution",
                        std::to_string(size.width()) + 'x' + std::to_string(size.height()), "position",
                        std::to_string(WaylandSession::width), "0"});
        return QRect(QPoint(WaylandSession::width, 0), size);
    }
    std::vector<std::string> added;

    StagePaletteButton* paletteButton(PaletteLayout::Button which)
    {
        StagePalette* palette = StageController::shared().palette();
        if (!palette) return nullptr;
        for (auto* b : palette->findChildren<StagePaletteButton*>())
            if (b->button() == which && b->isVisible()) return b;
        return nullptr;
    }
};
} // namespace

TEST_F(StageOnSway, aStrokeDrawnOverANativeWindowShowsOnScreenAndEscGivesTheFocusBack)
{
    ASSERT_GT(foot("kw-under-stage"), 0) << sway().error().toStdString();
    // Below the middle, away from the palette.
    const QPoint from(WaylandSession::width / 3, WaylandSession::height * 2 / 3);
    const int length = 400;
    const QRgb foot = footAt(from + QPoint(length / 2, 0));
    ASSERT_NE(foot, 0u) << "foot doesn't cover the screen";

    StageController& stage = StageController::shared();
    stage.open();
    ASSERT_TRUE(stage.isOpen()) << "the Stage was refused";
    EXPECT_TRUE(ToolWindows::openWindows().isEmpty()) << "a gate opened";
    ASSERT_TRUE(stage.drawing());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !stage.overlays().isEmpty() && stage.overlays().first()->isVisible(); }, 15000));
    // sway's placing of the window it just mapped.
    QTest::qWait(1000);

    pointTo(from);
    sway().swaymsg({"seat", "-", "cursor", "press", "button1"});
    for (int step = 0; step < length; step += 20) {
        sway().swaymsg({"seat", "-", "cursor", "move", "20", "0"});
        QTest::qWait(30);
    }
    sway().swaymsg({"seat", "-", "cursor", "release", "button1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.board().isEmpty(); }, 15000)) << "no mark was drawn";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return changedAlong(from + QPoint(20, 0), length - 40, foot) > 80; }, 15000))
        << "the stroke doesn't show over foot: " << changedAlong(from + QPoint(20, 0), length - 40, foot);

    // While drawing the Stage holds the keys: Esc ends the drawing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sway().type({"-k", "Escape", "-s", "300"});
            return QTest::qWaitFor([&] { return !stage.drawing(); }, 1000);
        },
        15000))
        << "Esc didn't reach the Stage";
    EXPECT_TRUE(stage.isOpen());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("kw-under-stage"); }, 15000))
        << sway().focusedWindow().toStdString();
    // Not drawing, the overlay steps aside: foot shows and takes the clicks again.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return changedAlong(from + QPoint(20, 0), length - 40, foot) == 0; }, 15000));
}

TEST_F(StageOnSway, whileNotDrawingAClickReachesTheNativeWindowUnderTheStage)
{
    ASSERT_GT(foot("kw-left"), 0) << sway().error().toStdString();
    ASSERT_GT(foot("kw-right"), 0) << sway().error().toStdString();
    StageController& stage = StageController::shared();
    stage.setTool(StageTool::pointer);
    stage.open();
    ASSERT_TRUE(stage.isOpen());
    ASSERT_FALSE(stage.drawing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.palette() && stage.palette()->isVisible(); }, 15000));
    QTest::qWait(500);
    click(QPoint(WaylandSession::width / 4, WaylandSession::height * 2 / 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("kw-left"); }, 15000))
        << sway().focusedWindow().toStdString();
}

TEST_F(StageOnSway, thePaletteAnswersClicksAndItsCloseButtonGivesTheFocusBack)
{
    ASSERT_GT(foot("kw-under-palette"), 0) << sway().error().toStdString();
    StageController& stage = StageController::shared();
    stage.open();
    ASSERT_TRUE(stage.isOpen());
    StagePaletteButton* highlighter = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            highlighter = paletteButton(PaletteLayout::Button::highlighter);
            return highlighter && stage.palette()->isVisible();
        },
        15000));
    QTest::qWait(500);
    click(highlighter->mapToGlobal(highlighter->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.tool() == StageTool::highlighter; }, 15000))
        << "the palette's click didn't reach it";
    StagePaletteButton* close = paletteButton(PaletteLayout::Button::close);
    ASSERT_NE(close, nullptr);
    click(close->mapToGlobal(close->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stage.isOpen(); }, 15000))
        << "the close button didn't close it";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sway().focusedWindow() == QStringLiteral("kw-under-palette"); }, 15000))
        << sway().focusedWindow().toStdString();
}

// A second monitor right of the first, as a projector beside a laptop's screen: drawing starts on
// the monitor under the pointer, and the Stage's keys come there too.
TEST_F(StageOnSway, onASecondMonitorUnderThePointerTheStageTakesItsKeys)
{
    const QRect second = addOutput(QSize(1280, 720));
    ASSERT_FALSE(second.isEmpty()) << "sway made no second output";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screenAt(second.center()) != nullptr; }, 15000))
        << "Xwayland showed the app no second monitor";

    StageController& stage = StageController::shared();
    stage.open();
    ASSERT_TRUE(stage.isOpen()) << "the Stage was refused";
    ASSERT_TRUE(stage.drawing());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return stage.overlays().size() == 2 &&
                   std::all_of(stage.overlays().begin(), stage.overlays().end(),
                               [](StageOverlayWindow* w) { return w->isVisible(); });
        },
        15000));
    // Xwayland learns where the pointer is only over one of its windows: the overlay there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pointTo(second.center());
            return QTest::qWaitFor([&] { return second.contains(QCursor::pos()); }, 500);
        },
        15000))
        << "the app doesn't see the pointer on the second monitor";

    // The draw key, twice: drawing starts again, there. sway maps the key holder on the output it
    // focuses, whatever place the window asks for; its keys must reach the Stage all the same.
    stage.drawKey();
    ASSERT_FALSE(stage.drawing());
    stage.drawKey();
    ASSERT_TRUE(stage.drawing());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sway().type({"-k", "Escape", "-s", "300"});
            return QTest::qWaitFor([&] { return !stage.drawing(); }, 1000);
        },
        15000))
        << "Esc didn't reach the Stage on the second monitor";
}

// Xwayland shows the app the pointer only over its own windows: the spotlight is refused with
// the reason rather than drawn around a stale place.
TEST_F(StageOnSway, findThePointerSaysSwayDoesNotShowWhereThePointerIs)
{
    ASSERT_GT(foot("kw-pointer-over"), 0) << sway().error().toStdString();
    pointTo(QPoint(WaylandSession::width / 2, WaylandSession::height / 2));
    MouseTools::shared().findPointer();
    EXPECT_TRUE(MouseTools::shared().spotlights().isEmpty());
    const auto windows = ToolWindows::openWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.front()->windowTitle(), QStringLiteral("Mouse Tools can't work here"));
    auto* gate = windows.front()->findChild<GateView*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(
        gate->howToGrant()->text(),
        QStringLiteral("sway on Wayland doesn\u2019t let an app see where the pointer is over other apps; "
                       "only a program allowed to read the input devices themselves could."));
}
