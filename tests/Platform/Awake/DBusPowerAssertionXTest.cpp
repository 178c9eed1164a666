// The keep-awake backend on a private session bus that offers neither logind nor the screen
// saver (the test runs under dbus-run-session) and with the X server's screen saver of an Xvfb
// of its own as the last resort: the plan holds through the X screen saver, and the user is
// told that the computer may still sleep.
#include "Kettlewing/Awake/AwakeController.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/X11IdleSuspend.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

TEST(DBusPowerAssertionOnX, withNeitherServiceOnTheBusTheProblemSaysOnlyTheScreenIsKeptOn)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty() || address.startsWith("disabled:"))
        KW_UNAVAILABLE() << "needs a private bus: run under dbus-run-session";
    XSession::Options options;
    options.screens = {QSize(640, 480)};
    XSession server(options);
    if (!server.start()) KW_UNAVAILABLE() << server.error().toStdString();
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("awake"));
    ASSERT_TRUE(bus.isConnected());
    const QByteArray display = server.display();
    int lastResorts = 0;
    auto power = std::make_shared<DBusPowerAssertion>(bus, bus, [&] {
        ++lastResorts;
        return X11IdleSuspend::hold(display);
    });

    for (const bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "the screen too" : "the computer only");
        auto defaults = std::make_shared<MemoryDefaults>();
        defaults->setBool(QStringLiteral("awake.keepDisplayOn"), screen);
        AwakeController awake(defaults, std::make_shared<FakeClock>(), power,
                              std::make_shared<FakeRunningApps>());
        const int before = lastResorts;
        awake.start(AwakePlan::indefinitely());
        QDeadlineTimer deadline(10000);
        while (awake.problem().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        EXPECT_EQ(lastResorts, before + 1) << "the X screen saver is held off";
        EXPECT_EQ(awake.problem(), PowerAssertion::onlyTheScreenProblem(screen))
            << awake.problem().toStdString();
        EXPECT_TRUE(awake.isOn());
        EXPECT_TRUE(awake.holdsAssertion());
        awake.stop(QStringLiteral("Turned off"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("awake"));
}

} // namespace
