/*
 * Tests how the end of an X display is reported, in a session the test starts and stops itself. A
 * watch counts how often its handler runs, first while a second client proves that a keyboard
 * mapping change has gone out, then after the session is stopped. The waits run the event loop,
 * since the handler is expected to be called from there.
 */
#include "Platform/Linux/LinuxAppControl.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {
// Whether a MappingNotify, which the server sends every client, reached `c`.
bool heardMappingChange(xcb_connection_t* c)
{
    bool heard = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        // The top bit of the type marks an event sent by another client, so it is masked off
        // before comparing.
        heard = heard || (e->response_type & 0x7f) == XCB_MAPPING_NOTIFY;
        std::free(e);
    }
    return heard;
}

TEST(LinuxAppControlX11, theDisplayEndIsHeardOnceAndAKeyboardMappingChangeIsNoEnd)
{
    XSession session;
    if (!session.start()) KW_UNAVAILABLE() << session.error().toStdString();
    LinuxAppControl control(session.display());
    int ended = 0;
    const auto watch = control.watchDisplayEnd([&] { ++ended; });
    ASSERT_TRUE(watch);

    xcb_connection_t* other = xcb_connect(session.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xmodmap"),
                                {QStringLiteral("-display"), QString::fromLatin1(session.display()),
                                 QStringLiteral("-e"), QStringLiteral("keycode 200 = F13")}),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heardMappingChange(other); }, 5000));
    xcb_disconnect(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);

    session.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended > 0; }, 5000));
    // Another pass, so a second call of the handler would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
}

TEST(LinuxAppControlX11, withoutADisplayNothingIsWatched)
{
    EXPECT_FALSE(LinuxAppControl(":4999").watchDisplayEnd([] {}));
}
} // namespace
