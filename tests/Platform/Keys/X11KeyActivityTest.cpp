/*
 * Checks that X11KeyActivity reports the time since the last key down only while a watch is held.
 * A key typed by a second client has to show up within the deadline, the reported age has to grow,
 * and dropping the watch has to bring back the empty result.
 */
#include "Platform/Linux/X11KeyActivity.h"

#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Keys/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr std::uint8_t keyA = 38;

TEST(X11KeyActivity, NoticesKeyDownsWhileWatched)
{
    XvfbServer* server = XvfbServer::shared();
    ASSERT_NE(server, nullptr) << "Xvfb did not start";
    X11KeyActivity activity(QByteArray::fromStdString(server->display()));
    EXPECT_FALSE(activity.secondsSinceKeyDown());

    auto watch = activity.watch();
    ASSERT_TRUE(watch);
    EXPECT_FALSE(activity.secondsSinceKeyDown());

    XTestClient keys(server->display());
    ASSERT_TRUE(keys.isValid());
    keys.tap({keyA});
    keys.sync();
    const QDeadlineTimer deadline(5000);
    std::optional<double> since;
    while (!(since = activity.secondsSinceKeyDown()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_TRUE(since);
    EXPECT_GE(*since, 0.0);
    EXPECT_LT(*since, 5.0);

    // No key is pressed during the pause, so a larger value can come only from the passing of
    // time.
    QThread::msleep(120);
    const auto later = activity.secondsSinceKeyDown();
    ASSERT_TRUE(later);
    EXPECT_GT(*later, *since);

    watch.reset();
    EXPECT_FALSE(activity.secondsSinceKeyDown());
}

} // namespace
