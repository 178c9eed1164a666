// The app on sway, headless, as a user who is not root: the app runs through Xwayland with the
// whole of its Linux backends in this process, and a native Wayland window (foot) beside it.
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
WaylandBeforeMain& sway()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::sway;
        o.portal = true;
        return o;
    }());
    return w;
}
const bool startedBeforeMain = (sway(), true);

// Spins the event loop until `done` or about five seconds.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class OnSway : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sway().session()) KW_UNAVAILABLE() << sway().why();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    WaylandSession& session() { return *sway().session(); }
};
} // namespace

TEST_F(OnSway, theAppsWindowShowsThroughXwaylandBesideANativeWindow)
{
    ASSERT_GT(session().foot(QStringLiteral("kw-native")), 0) << session().error().toStdString();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kettlewing test window"));
    window.resize(300, 200);
    window.show();
    EXPECT_TRUE(waitUntil([&] {
        return session().swaymsg({"-t", "get_tree"}).contains("Kettlewing test window");
    }));
}
