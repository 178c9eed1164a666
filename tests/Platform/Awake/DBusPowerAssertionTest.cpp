// Runs on a private bus of its own (the test runs under dbus-run-session), with fake logind
// and screen saver services living on their own connections in this process.
#include "Platform/Linux/DBusPowerAssertion.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "tests/Platform/Awake/BusWaits.h"
#include "tests/Platform/Awake/FakeSleepServices.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using BusWaits::settle;
using BusWaits::waitUntil;

// Each test gets one client connection for the backend, while the fake services answer on
// connections of their own in the same process. Nothing is delivered until the event loop runs, so
// a test has to go through waitUntil or settle before it looks at what a fake has recorded.
class DBusPowerAssertionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() || address.startsWith("disabled:"))
            KW_UNAVAILABLE() << "needs a private bus: run under dbus-run-session";
        // Qt hands back an already open connection when a name is used again, so the counter gives
        // each SetUp names of its own. It is static because gtest builds a new fixture object for
        // each test.
        static int round = 0;
        suffix = QString::number(++round);
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "client" + suffix));
        ASSERT_TRUE(client->isConnected()) << client->lastError().message().toStdString();
    }
    void TearDown() override
    {
        // The login and saver connections outlive the helpers that open them, since Qt keeps a
        // connection under its name until it is disconnected here.
        for (const auto& name : {"client", "login", "saver"})
            QDBusConnection::disconnectFromBus(name + suffix);
    }

    void offerLogin()
    {
        auto bus = QDBusConnection::connectToBus(address, "login" + suffix);
        // The object goes on the bus before the service name is claimed, so whoever sees the name
        // can already call the object. offerScreenSaver keeps the same order.
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));
    }
    void offerScreenSaver()
    {
        auto bus = QDBusConnection::connectToBus(address, "saver" + suffix);
        ASSERT_TRUE(
            bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
    }
    // The one private connection stands for both the system bus and the session bus, so the
    // backend finds either fake through it.
    DBusPowerAssertion backend() { return DBusPowerAssertion(*client, *client); }

    QString address, suffix;
    std::unique_ptr<QDBusConnection> client;
    FakeLogin login;
    FakeScreenSaver saver;
    std::vector<QString> refusals;
    // Collects the refusals that arrive after take has returned; a refusal known at once comes
    // through the problem argument of take instead.
    PowerAssertion::RefusedHandler onRefused = [this](const QString& p) { refusals.push_back(p); };
};

TEST_F(DBusPowerAssertionTest, shouldHoldBothInhibitorsWhileTheDisplayStaysOnAndGiveThemBackOnce)
{
    offerLogin();
    offerScreenSaver();
    auto power = backend();
    QString problem;
    // The hold is usable and counts as held before either service has answered; the calls reach
    // the fakes only in the wait below.
    auto hold = power.take("Kettlewing Awake", true, onRefused, &problem);
    ASSERT_TRUE(hold);
    EXPECT_TRUE(hold->held());
    EXPECT_TRUE(hold->keepsDisplayOn());
    ASSERT_TRUE(waitUntil([&] { return login.locks.size() == 1 && saver.inhibits.size() == 1; }));
    EXPECT_EQ(login.locks[0].args, (QStringList{"idle:sleep", "Kettlewing", "Kettlewing Awake", "block"}));
    EXPECT_EQ(saver.inhibits[0], (QStringList{"Kettlewing", "Kettlewing Awake"}));
    // Gives a lock that was dropped too early the time to show up as released.
    settle();
    EXPECT_FALSE(login.released(0)) << "the lock is held until released";

    hold->release();
    // The hold changes its state at once, while the services learn of the release only when the
    // loop runs again, hence the wait that follows.
    EXPECT_FALSE(hold->held());
    ASSERT_TRUE(waitUntil([&] { return login.released(0) && saver.uninhibits.size() == 1; }));
    EXPECT_EQ(saver.uninhibits[0], 42u);
    // A second release and then the destruction must both do nothing; settle would let a surplus
    // UnInhibit call arrive before the count is checked.
    hold->release();
    hold.reset();
    settle();
    EXPECT_EQ(saver.uninhibits.size(), 1u) << "given back exactly once";
    EXPECT_TRUE(refusals.empty());
}

// Here the hold is destroyed without a call to release, so the destructor alone has to give the
// lock back.
TEST_F(DBusPowerAssertionTest, shouldAskOnlyLogindWhenTheDisplayMaySleep)
{
    offerLogin();
    offerScreenSaver();
    auto power = backend();
    auto hold = power.take("Kettlewing Awake", false, onRefused, nullptr);
    ASSERT_TRUE(waitUntil([&] { return login.locks.size() == 1; }));
    // That the screen saver is not asked can only be seen after giving a stray call time to
    // arrive.
    settle();
    EXPECT_TRUE(saver.inhibits.empty());
    hold.reset();
    EXPECT_TRUE(waitUntil([&] { return login.released(0); })) << "destruction gives the lock back";
    EXPECT_TRUE(refusals.empty());
}

// The requests are out when the hold goes, so the services still grant them. Each late answer has
// to be handed straight back, otherwise the lock and the inhibition would stay with nobody left to
// release them.
TEST_F(DBusPowerAssertionTest, shouldGiveBackAnswersThatArriveAfterTheRelease)
{
    offerLogin();
    offerScreenSaver();
    auto power = backend();
    auto hold = power.take("Kettlewing Awake", true, onRefused, nullptr);
    hold.reset(); // before any answer came in
    ASSERT_TRUE(waitUntil([&] { return login.locks.size() == 1 && saver.uninhibits.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return login.released(0); }));
    EXPECT_EQ(saver.active(), 0);
    EXPECT_TRUE(refusals.empty());
}

// With a connected bus but no service on it, take still returns a hold, and the refusal follows
// through the handler. Only then does held turn false.
TEST_F(DBusPowerAssertionTest, shouldSaySoWhenNoServiceAnswers)
{
    auto power = backend();
    for (bool display : {true, false}) {
        // Without this the second round would find the first round's refusal and its wait would
        // end at once.
        refusals.clear();
        auto hold = power.take("Kettlewing Awake", display, onRefused, nullptr);
        ASSERT_TRUE(hold);
        ASSERT_TRUE(waitUntil([&] { return !refusals.empty(); }));
        EXPECT_EQ(refusals, std::vector<QString>{PowerAssertion::noServiceProblem()});
        EXPECT_FALSE(hold->held());
    }
}

// The screen saver serves as a fallback even when the display may sleep, a case in which it is
// left alone as long as logind grants the lock. A refusal by logind is not reported while the
// screen saver holds.
TEST_F(DBusPowerAssertionTest, shouldFallBackToTheScreenSaverWhenLogindRefuses)
{
    login.refuse = true;
    offerLogin();
    offerScreenSaver();
    auto power = backend();
    for (bool display : {true, false}) {
        auto hold = power.take("Kettlewing Awake", display, onRefused, nullptr);
        ASSERT_TRUE(waitUntil([&] { return saver.active() == 1; })) << display;
        settle();
        EXPECT_TRUE(refusals.empty());
        EXPECT_TRUE(hold->held());
        hold.reset();
        // The next round waits for one active inhibition, so this one has to be gone first or that
        // wait would pass on the old one.
        ASSERT_TRUE(waitUntil([&] { return saver.active() == 0; }));
    }
}

// The last resort is the X server's screen saver and DPMS; here a counter stands in for it.
struct FakeLastResort {
    // taken counts every grant and never falls; live counts the grants not yet given back.
    int taken = 0;
    int live = 0;
    bool available = true;
    // The returned function and the grants it hands out keep a pointer to this object, so it has
    // to be declared before the backend and the hold that use it.
    DBusPowerAssertion::LastResort function()
    {
        return [this]() -> std::shared_ptr<void> {
            // A null pointer tells the backend that the last resort is not to be had.
            if (!available) return nullptr;
            ++taken;
            ++live;
            // The pointer owns nothing; its deleter only lowers live when the last copy of the
            // grant goes away.
            return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { --live; });
        };
    }
};

TEST_F(DBusPowerAssertionTest, shouldTakeTheLastResortOnlyWhereNoServiceHolds)
{
    struct Case {
        const char* name;
        bool login, saver, display;
        // How often the last resort should be taken in this row, 0 or 1.
        int lastResort;
    };
    // The third row is the subtle one: logind keeps the computer awake but not the screen on, so
    // the last resort is needed although a service holds. The same service with a display that may
    // sleep needs none.
    const Case cases[] = {
        {"logind and saver", true, true, true, 0},
        {"logind alone, display may sleep", true, false, false, 0},
        {"logind alone, display must stay on", true, false, true, 1},
        {"saver alone", false, true, false, 0},
        {"nothing, display stays on", false, false, true, 1},
        {"nothing, display may sleep", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a bus without the services of the row before, so the fixture is renewed
        // by hand. If gtest's own SetUp drew the number 1, the six rows run on 2 to 7 and the
        // closing TearDown cleans up 7.
        TearDown();
        SetUp();
        // The row has its own fakes, so their counts start from nothing; the fixture's login and
        // saver stay unused here.
        FakeLogin caseLogin;
        FakeScreenSaver caseSaver;
        auto bus = QDBusConnection::connectToBus(address, "login" + suffix);
        if (c.login) {
            ASSERT_TRUE(
                bus.registerObject("/org/freedesktop/login1", &caseLogin, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));
        }
        auto saverBus = QDBusConnection::connectToBus(address, "saver" + suffix);
        if (c.saver) {
            ASSERT_TRUE(saverBus.registerObject("/org/freedesktop/ScreenSaver", &caseSaver,
                                                QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(saverBus.registerService("org.freedesktop.ScreenSaver"));
        }
        FakeLastResort last;
        DBusPowerAssertion power(*client, *client, last.function());
        refusals.clear();
        auto hold = power.take("Kettlewing Awake", c.display, onRefused, nullptr);
        ASSERT_TRUE(hold);
        if (c.lastResort) {
            ASSERT_TRUE(waitUntil([&] { return last.taken == 1; }));
        }
        // A service that the row does not offer counts as done, so only the offered ones are
        // waited for.
        ASSERT_TRUE(waitUntil([&] {
            return (!c.login || caseLogin.locks.size() == 1) && (!c.saver || caseSaver.inhibits.size() == 1);
        }));
        // Gives a last resort or a refusal that should not come the time to come, which the rows
        // expecting 0 depend on.
        settle();
        EXPECT_EQ(last.taken, c.lastResort);
        // The last resort alone keeps the computer from nothing: the user is told, once.
        const bool onlyTheScreen = !c.login && !c.saver;
        EXPECT_EQ(refusals, onlyTheScreen
                                ? std::vector<QString>{PowerAssertion::onlyTheScreenProblem(c.display)}
                                : std::vector<QString>{});
        EXPECT_TRUE(hold->held());
        hold->release();
        // No event loop runs in between, so the last resort has to be given back within release
        // itself.
        EXPECT_EQ(last.live, 0) << "given back with the hold";
        settle();
        QDBusConnection::disconnectFromBus("login" + suffix);
        QDBusConnection::disconnectFromBus("saver" + suffix);
    }
}

// The bus is connected, so the failure comes through the handler. The hold exists but no longer
// counts as held, and the message is the one for no service at all.
TEST_F(DBusPowerAssertionTest, shouldRefuseWhenTheLastResortFailsToo)
{
    FakeLastResort last;
    last.available = false;
    DBusPowerAssertion power(*client, *client, last.function());
    auto hold = power.take("Kettlewing Awake", true, onRefused, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !refusals.empty(); }));
    EXPECT_EQ(refusals, std::vector<QString>{PowerAssertion::noServiceProblem()});
    EXPECT_FALSE(hold->held());
}

TEST_F(DBusPowerAssertionTest, shouldHoldThroughTheLastResortWithoutAnyBus)
{
    FakeLastResort last;
    // No connection was ever opened under this name, so both buses are known to be unusable
    // without waiting for an answer. The outcome is therefore in problem as soon as take returns.
    DBusPowerAssertion power(QDBusConnection(QStringLiteral("nothing")),
                             QDBusConnection(QStringLiteral("nothing")), last.function());
    QString problem;
    auto hold = power.take("Kettlewing Awake", false, onRefused, &problem);
    ASSERT_TRUE(hold);
    // Only the screen saver is held off: the computer may still sleep, and the user is told.
    EXPECT_EQ(problem, PowerAssertion::onlyTheScreenProblem(false));
    EXPECT_FALSE(problem.contains(QStringLiteral("keeps only the screen on")))
        << "the screen was not asked for";
    EXPECT_TRUE(hold->held());
    EXPECT_EQ(last.live, 1);
    hold.reset();
    EXPECT_EQ(last.live, 0);
}

TEST_F(DBusPowerAssertionTest, shouldConnectToTheBusesOnlyWhenFirstAskedToHold)
{
    int connected = 0;
    // The backend can also be given functions that open the buses, and the counter shows when they
    // are called. The same function serves for both buses, so one opening of each makes 2.
    const DBusPowerAssertion::Bus bus = [&] {
        ++connected;
        return *client;
    };
    DBusPowerAssertion power(bus, bus);
    EXPECT_EQ(connected, 0);
    QString problem;
    auto hold = power.take("Kettlewing Awake", true, onRefused, &problem);
    // The second take has to reuse the connections of the first; opening them again would bring
    // the count to 4.
    auto again = power.take("Kettlewing Awake", true, onRefused, &problem);
    EXPECT_EQ(connected, 2) << "one system bus and one session bus, once";
}

// Without a bus or a last resort, take returns no hold and gives the reason in problem. The
// handler must then stay silent, or the user would be told twice.
TEST_F(DBusPowerAssertionTest, shouldRefuseAtOnceWithoutAnyBus)
{
    DBusPowerAssertion power(QDBusConnection(QStringLiteral("nothing")),
                             QDBusConnection(QStringLiteral("nothing")));
    QString problem;
    EXPECT_FALSE(power.take("Kettlewing Awake", true, onRefused, &problem));
    EXPECT_EQ(problem, PowerAssertion::noServiceProblem());
    settle();
    EXPECT_TRUE(refusals.empty()) << "an immediate refusal is not reported twice";
}

// A changed setting is answered with a whole new hold rather than a change to the old one, so the
// logind locks go from one to two to three, and each earlier lock is released.
TEST_F(DBusPowerAssertionTest, shouldSwapTheDisplayInhibitorWhenTheControllerSettingChanges)
{
    offerLogin();
    offerScreenSaver();
    auto defaults = std::make_shared<MemoryDefaults>();
    AwakeController awake(defaults, std::make_shared<FakeClock>(),
                          std::make_shared<DBusPowerAssertion>(*client, *client),
                          std::make_shared<FakeRunningApps>());
    awake.start(AwakePlan::indefinitely());
    ASSERT_TRUE(waitUntil([&] { return login.locks.size() == 1 && saver.active() == 1; }));

    awake.setKeepDisplayOn(false);
    ASSERT_TRUE(
        waitUntil([&] { return login.locks.size() == 2 && saver.active() == 0 && login.released(0); }));
    settle();
    EXPECT_FALSE(login.released(1));
    // Turning the display setting off must not ask the screen saver again, so the count of
    // requests stays at the one from the start.
    EXPECT_EQ(saver.inhibits.size(), 1u);

    awake.setKeepDisplayOn(true);
    ASSERT_TRUE(
        waitUntil([&] { return login.locks.size() == 3 && saver.active() == 1 && login.released(1); }));
    EXPECT_TRUE(awake.problem().isEmpty());

    awake.stop(QStringLiteral("Turned off"));
    EXPECT_TRUE(waitUntil([&] { return login.released(2) && saver.active() == 0; }));
}

// The refusal arrives after start has returned. The controller then shows the problem but stays
// on, so a caller cannot take isOn as proof that something keeps the computer awake.
TEST_F(DBusPowerAssertionTest, shouldShowTheProblemWhenNoServiceKeepsTheComputerAwake)
{
    AwakeController awake(std::make_shared<MemoryDefaults>(), std::make_shared<FakeClock>(),
                          std::make_shared<DBusPowerAssertion>(*client, *client),
                          std::make_shared<FakeRunningApps>());
    awake.start(AwakePlan::indefinitely());
    ASSERT_TRUE(waitUntil([&] { return !awake.problem().isEmpty(); }));
    EXPECT_EQ(awake.problem(), PowerAssertion::noServiceProblem());
    EXPECT_TRUE(awake.isOn());
}

} // namespace
