/*
 * Runs the session probe and the permissions built on it against a live X server, and against a
 * display number that nobody serves. The fixture starts one server for the whole suite, and single
 * tests add a window manager to it and take it away again. The accessibility bus and the desktop
 * portal are replaced by callables handed to SessionPermissions, so their answers can be yes, no
 * or late. The Wayland tests work through environment variables, which belong to the whole process
 * and are put back at the end.
 */
#include "Platform/Linux/X11SessionProbe.h"

#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Linux/SessionType.h"
#include "tests/Platform/Registry/XServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {
class X11SessionProbeTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The error text is copied into reason before
    // the server object is deleted, because SetUp still reports it for each test.
    static void SetUpTestSuite()
    {
        server = new XServer;
        if (!server->start()) {
            reason = server->error();
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // The test bodies use server without a null check and rely on this one.
        if (!server) KW_UNAVAILABLE() << reason.constData();
    }

    // Shared by all tests of the fixture, so a test that starts the window manager has to stop it
    // again: others expect to find none.
    static inline XServer* server = nullptr;
    static inline QByteArray reason;
};

TEST_F(X11SessionProbeTest, aLiveServerIsReachableAndOffersInputEvents)
{
    X11SessionProbe probe(server->display());
    EXPECT_TRUE(probe.displayReachable());
    EXPECT_TRUE(probe.inputEventsAvailable());
}

TEST_F(X11SessionProbeTest, theWindowManagerCountsOnlyWhileItRuns)
{
    X11SessionProbe probe(server->display());
    EXPECT_FALSE(probe.windowManagerPresent());
    if (!server->startWindowManager()) KW_UNAVAILABLE() << server->error().constData();
    EXPECT_TRUE(probe.windowManagerPresent());
    server->stopWindowManager();
    EXPECT_FALSE(probe.windowManagerPresent()) << "a check window left behind must not count";
}

TEST_F(X11SessionProbeTest, permissionsFollowWhatTheSessionOffers)
{
    // Only the path is made here, not the file. The permission is first refused and then granted
    // by the same object once an empty file exists there.
    const std::filesystem::path extension =
        std::filesystem::path(TestEnvironment::freshFolder("extension")) / "kettlewing.desktop";
    SessionPermissions permissions(server->display(), {extension});
    EXPECT_TRUE(permissions.isGranted(Permission::screenRecording));
    EXPECT_TRUE(permissions.isGranted(Permission::inputMonitoring));
    EXPECT_FALSE(permissions.isGranted(Permission::accessibility)) << "no window manager runs";
    EXPECT_FALSE(permissions.isGranted(Permission::admin));
    EXPECT_FALSE(permissions.isGranted(Permission::finderExtension));
    QFile file(extension);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(permissions.isGranted(Permission::finderExtension));
    EXPECT_FALSE(permissions.request(Permission::accessibility)) << "nothing to ask for on X11";
}

// Accessibility stands for moving other apps' windows and reading their menus: it needs the
// window manager and the accessibility bus both, and says which is missing.
TEST_F(X11SessionProbeTest, accessibilityNeedsTheWindowManagerAndTheAccessibilityBus)
{
    if (!server->startWindowManager()) KW_UNAVAILABLE() << server->error().constData();
    // Atomic because the callable can run on another thread: the hung case below gets its answer
    // while its callable is still blocked.
    std::atomic<int> asked = 0;
    SessionPermissions quiet(server->display(), {}, [&asked] {
        ++asked;
        return false;
    });
    EXPECT_FALSE(quiet.isGranted(Permission::accessibility));
    EXPECT_TRUE(quiet.howToGrant(Permission::accessibility).contains(u"accessibility bus (AT-SPI)"_qs));
    EXPECT_FALSE(quiet.howToGrant(Permission::accessibility).contains(u"window manager"_qs));
    // Asked again only once the answer is old, never while nobody asks.
    EXPECT_FALSE(quiet.isGranted(Permission::accessibility));
    // Two isGranted and two howToGrant calls came before this, yet the bus was asked once.
    EXPECT_EQ(asked.load(), 1);

    SessionPermissions answering(server->display(), {}, [] { return true; });
    EXPECT_TRUE(answering.isGranted(Permission::accessibility));

    // A bus that doesn't answer holds up the first question a bounded time and no later one;
    // its answer counts once it comes.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared and captured by value, so the gate lives as long as a callable still waits on it,
    // even if the test has returned by then.
    auto gate = std::make_shared<Gate>();
    SessionPermissions hung(server->display(), {}, [gate] {
        std::unique_lock lock(gate->mutex);
        // The predicate covers a spurious wake-up and a gate that was opened before the wait
        // began.
        gate->opened.wait(lock, [&] { return gate->open; });
        return true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(hung.isGranted(Permission::accessibility));
    // The first question may wait up to busAnswerMs for the bus; the extra second is room for a
    // slow machine.
    EXPECT_LT(timer.elapsed(), SessionPermissions::busAnswerMs + 1000);
    timer.restart();
    EXPECT_FALSE(hung.isGranted(Permission::accessibility));
    // The second question must not wait for the bus again, although the first is still unanswered.
    EXPECT_LT(timer.elapsed(), 500);
    {
        // Changed under the mutex so that the waiting thread can't check the flag, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The late answer arrives on another thread and nothing announces it here, so the test asks
    // every 20 ms for at most 10 seconds.
    const QDeadlineTimer deadline(10000);
    while (!hung.isGranted(Permission::accessibility) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(hung.isGranted(Permission::accessibility));

    // The reverse of the quiet case: the bus says yes and the window manager is gone, so only the
    // window manager may be named as missing.
    server->stopWindowManager();
    EXPECT_FALSE(answering.isGranted(Permission::accessibility));
    EXPECT_TRUE(answering.howToGrant(Permission::accessibility).contains(u"window manager"_qs));
    EXPECT_FALSE(answering.howToGrant(Permission::accessibility).contains(u"accessibility bus"_qs));
}

TEST_F(X11SessionProbeTest, aWaylandSessionGrantsNoneOfTheX11ServicesAndSaysWhy)
{
    struct Case {
        const char* type;
        const char* waylandDisplay;
        bool wayland;
    };
    // Either variable is enough to make a Wayland session: the type x11 together with wayland-0
    // counts as Wayland. An empty WAYLAND_DISPLAY counts as none, as the first case shows.
    const Case cases[] = {
        {"x11", "", false},
        {"wayland", "", true},
        {"x11", "wayland-0", true},
        {"", "wayland-1", true},
    };
    // The checks in the loop are EXPECT, which carries on after a failure, so the lines that
    // restore these values are reached.
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY")};
    // Xwayland answers on DISPLAY, as here.
    qputenv("DISPLAY", server->display());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.waylandDisplay);
        qputenv("XDG_SESSION_TYPE", c.type);
        qputenv("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(SessionType::isWayland(), c.wayland);
        // No display is named here. The x11 case still gets its grants, so the server is found
        // through DISPLAY.
        SessionPermissions permissions({}, {});
        EXPECT_EQ(permissions.isGranted(Permission::screenRecording), !c.wayland);
        EXPECT_EQ(permissions.isGranted(Permission::inputMonitoring), !c.wayland);
        EXPECT_EQ(permissions.howToGrant(Permission::screenRecording).contains(u"desktop portal"_qs),
                  c.wayland);
        EXPECT_FALSE(permissions.howToGrant(Permission::accessibility).isEmpty());
        EXPECT_FALSE(permissions.request(Permission::screenRecording)) << "no settings panel grants it";
        EXPECT_FALSE(permissions.grantsCanGoStale());
    }
    qputenv("DISPLAY", saved[0]);
    qputenv("XDG_SESSION_TYPE", saved[1]);
    qputenv("WAYLAND_DISPLAY", saved[2]);
}

TEST(X11SessionProbe, aWaylandSessionSeesTheScreenWhereThePortalOffersStillsAndSaysWhatTheDesktopWillAsk)
{
    struct Case {
        const char* desktop;
        bool portal;
        const char* says;
    };
    // Each text is compared whole with howToGrant. The desktop name selects the wording, GNOME and
    // KDE with a question and sway without one, and a missing portal replaces it with what to
    // install.
    const Case cases[] = {
        {"sway", true, "sway takes the still when a tool asks for it, without a question."},
        {"GNOME", true,
         "The first time a tool looks at the screen, GNOME asks whether applications may take "
         "screenshots: choose Allow."},
        {"KDE", true,
         "The first time a tool looks at the screen, KDE Plasma asks whether applications may take "
         "screenshots: choose Allow."},
        {"sway", false,
         "sway on Wayland shows an app the screen only through the desktop portal\u2019s "
         "screenshots, and none answers here: install xdg-desktop-portal with the backend for sway."},
    };
    const QByteArray saved[] = {qgetenv("XDG_SESSION_TYPE"), qgetenv("XDG_CURRENT_DESKTOP")};
    qputenv("XDG_SESSION_TYPE", "wayland");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.portal ? " with" : " without") + " the portal");
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        // Nobody serves display 4711, so a grant for the screen can come only from the portal
        // callable, the last argument. The callable before it answers for the accessibility bus.
        SessionPermissions permissions(
            ":4711", {}, [] { return false; }, [portal = c.portal] { return portal; });
        EXPECT_EQ(permissions.isGranted(Permission::screenRecording), c.portal);
        // For the screen, a refusal by the session is the exact opposite of a grant: with a portal
        // it is granted, without one no setting could help.
        EXPECT_EQ(permissions.sessionRefuses(Permission::screenRecording), !c.portal);
        EXPECT_EQ(permissions.howToGrant(Permission::screenRecording), QString::fromUtf8(c.says));
        // With a portal this is the same text as howToGrant; without one there is no first use to
        // prepare for, so it is empty.
        EXPECT_EQ(permissions.firstUseQuestion(Permission::screenRecording),
                  c.portal ? QString::fromUtf8(c.says) : QString());
        EXPECT_TRUE(permissions.sessionRefuses(Permission::inputMonitoring)) << "only the screen comes back";
    }
    qputenv("XDG_SESSION_TYPE", saved[0]);
    qputenv("XDG_CURRENT_DESKTOP", saved[1]);
}

TEST(X11SessionProbe, noServerGrantsNothing)
{
    // A display number nobody serves: every answer is no, and none of them hangs.
    X11SessionProbe probe(":4711");
    EXPECT_FALSE(probe.displayReachable());
    EXPECT_FALSE(probe.windowManagerPresent());
    EXPECT_FALSE(probe.inputEventsAvailable());
    SessionPermissions permissions(":4711", {});
    // The list of extension files is empty too, so no permission has anything to rest on. The raw
    // value names the one that fails.
    for (Permission p : allPermissions)
        EXPECT_FALSE(permissions.isGranted(p)) << rawValue(p).toStdString();
}
} // namespace
