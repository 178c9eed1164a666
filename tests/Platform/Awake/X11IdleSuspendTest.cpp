// The keep-awake last resort against an Xvfb of its own: with the server's screen saver set
// to start after one idle second, it must not start while the suspension is held, DPMS must
// be off meanwhile and back on after, and the saver must start again once it is given back.
#include "Platform/Linux/X11IdleSuspend.h"

#include "Platform/Linux/DBusPowerAssertion.h"
#include "tests/Platform/Registry/XServer.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace {

class X11IdleSuspendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.error().constData();
        c = xcb_connect(server.display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr));
        // Xvfb may be built without DPMS; asking a server for an extension it lacks would
        // close the connection.
        const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(c, &xcb_dpms_id);
        hasDpms = dpms && dpms->present;
        if (hasDpms) {
            std::free(xcb_dpms_get_version_reply(c, xcb_dpms_get_version(c, 1, 1), nullptr));
            xcb_dpms_enable(c);
        }
        xcb_set_screen_saver(c, 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
        sync();
        ASSERT_FALSE(xcb_connection_has_error(c));
    }
    void TearDown() override
    {
        if (c) xcb_disconnect(c);
    }

    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    bool saverOn()
    {
        auto* info = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
        const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
        std::free(info);
        return on;
    }
    bool dpmsEnabled()
    {
        if (!hasDpms) return true;
        auto* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
        const bool on = info && info->state;
        std::free(info);
        return on;
    }
    // Wakes the saver up as a key press would, so the idle count starts from zero.
    void resetSaver()
    {
        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        sync();
    }

    XServer server;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool hasDpms = false;
};

bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(50);
    return done();
}

TEST_F(X11IdleSuspendTest, shouldKeepTheServersScreenSaverAndDpmsOffWhileHeld)
{
    // The server starts its saver after one idle second when nothing holds it.
    resetSaver();
    ASSERT_TRUE(waitFor([&] { return saverOn(); }, 10000))
        << "the saver never started: the test proves nothing";
    resetSaver();

    auto hold = X11IdleSuspend::hold(server.display());
    ASSERT_TRUE(hold) << "Xvfb offers the screen saver extension";
    if (hasDpms) {
        EXPECT_FALSE(dpmsEnabled());
    }
    // Three times the saver's timeout: it would have started thrice over.
    EXPECT_FALSE(waitFor([&] { return saverOn(); }, 3000))
        << "the saver started while the computer was kept awake";

    hold.reset();
    EXPECT_TRUE(dpmsEnabled()) << "DPMS is put back as it was";
    EXPECT_TRUE(waitFor([&] { return saverOn(); }, 10000)) << "the saver starts again once given back";
}

TEST_F(X11IdleSuspendTest, shouldLeaveDpmsOffWhenItWasOffBefore)
{
    if (!hasDpms) GTEST_SKIP() << "this Xvfb has no DPMS extension";
    xcb_dpms_disable(c);
    sync();
    auto hold = X11IdleSuspend::hold(server.display());
    ASSERT_TRUE(hold);
    hold.reset();
    EXPECT_FALSE(dpmsEnabled());
}

TEST_F(X11IdleSuspendTest, withoutAnyBusTheBackendHoldsTheScreenSaverAndSaysTheComputerMayStillSleep)
{
    // No session or system bus at all, as on a desktop started without D-Bus.
    const QByteArray display = server.display();
    DBusPowerAssertion power(QDBusConnection(QStringLiteral("nothing")),
                             QDBusConnection(QStringLiteral("nothing")),
                             [display] { return X11IdleSuspend::hold(display); });
    for (const bool screen : {true, false}) {
        QString problem;
        auto hold = power.take(QStringLiteral("Kettlewing Awake"), screen, {}, &problem);
        ASSERT_TRUE(hold) << "the screen saver extension answers";
        EXPECT_TRUE(hold->held());
        EXPECT_EQ(problem, PowerAssertion::onlyTheScreenProblem(screen)) << screen;
        EXPECT_TRUE(problem.contains(QStringLiteral("may still sleep")));
        // Only a user who asked for the screen too is told that only the screen is kept on.
        EXPECT_EQ(problem.contains(QStringLiteral("keeps only the screen on")), screen)
            << problem.toStdString();
        EXPECT_EQ(problem.contains(QStringLiteral("\u201CKeep the screen on too\u201D is off")), !screen)
            << problem.toStdString();
    }
}

TEST(X11IdleSuspend, shouldGiveNothingWithoutAServer)
{
    EXPECT_FALSE(X11IdleSuspend::hold(":9999"));
}

} // namespace
