// The Stage on mutter, headless, with two monitors, as a user who is not root: the app's Linux
// backends in this process on mutter's Xwayland. Keys and the pointer come from mutter's own
// remote desktop, as a user's.
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Platform/Defaults.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"
#include "tests/e2e/MutterInput.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCursor>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
WaylandBeforeMain& mutter()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::mutter;
        o.mutterSecondMonitor = "1280x720";
        return o;
    }());
    return w;
}
const bool startedBeforeMain = (mutter(), true);

class StageOnMutter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mutter().session() || QGuiApplication::platformName() != QLatin1String("xcb"))
            KW_UNAVAILABLE() << mutter().why();
        Platform::reset();
        Platform::installLinuxBackends();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        if (!input.make()) KW_UNAVAILABLE() << "mutter's remote desktop made no session";
        StageController::shared().close();
        StageController::shared().setTool(StageTool::pen);
    }
    void TearDown() override
    {
        StageController::shared().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }
    MutterInput input;

    struct Active {
        QString name;
        QPoint at;
    };
    // The window mutter made active (the root's _NET_ACTIVE_WINDOW), its name and place; an
    // empty name when there is none.
    Active activeWindow() const
    {
        QByteArray out;
        if (mutter().session()->run(
                {"xdotool", "getactivewindow", "getwindowname", "getwindowgeometry", "--shell"}, &out) != 0)
            return {};
        const QList<QByteArray> lines = out.trimmed().split('\n');
        Active active{QString::fromUtf8(lines.first()), {}};
        for (const QByteArray& line : lines) {
            if (line.startsWith("X=")) active.at.setX(line.mid(2).toInt());
            if (line.startsWith("Y=")) active.at.setY(line.mid(2).toInt());
        }
        return active;
    }
};
} // namespace

// Drawing starts on the monitor under the pointer: the window that takes the Stage's keys is
// the one mutter makes active, on that monitor, and the keys typed reach the Stage.
TEST_F(StageOnMutter, onASecondMonitorUnderThePointerTheStageTakesItsKeysThere)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 15000))
        << "Xwayland showed the app " << QGuiApplication::screens().size() << " monitors";
    QScreen* second = QGuiApplication::screens().at(0) == QGuiApplication::primaryScreen()
                          ? QGuiApplication::screens().at(1)
                          : QGuiApplication::screens().at(0);
    const QRect area = second->geometry();

    StageController& stage = StageController::shared();
    ASSERT_TRUE(stage.nested());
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
            const QPoint to = area.center() - QCursor::pos();
            input.move(std::clamp(to.x(), -200, 200), std::clamp(to.y(), -200, 200));
            return area.contains(QCursor::pos());
        },
        15000))
        << "the app doesn't see the pointer on the second monitor";

    // The draw key, twice: drawing starts again, there.
    stage.drawKey();
    ASSERT_FALSE(stage.drawing());
    stage.drawKey();
    ASSERT_TRUE(stage.drawing());
    Active active;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            active = activeWindow();
            return active.name == QStringLiteral("Kettlewing Stage keys") && area.contains(active.at);
        },
        15000))
        << "mutter's active window: " << active.name.toStdString() << " at " << active.at.x() << ','
        << active.at.y();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            input.press(MutterInput::escapeKey);
            return QTest::qWaitFor([&] { return !stage.drawing(); }, 1000);
        },
        15000))
        << "Esc didn't reach the Stage";
}
