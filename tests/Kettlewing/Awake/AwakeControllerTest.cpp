/*
 * Drives an AwakeController through its public calls and reads the outcome back from fakes for
 * preferences, clock, power assertions and running apps. A test prepares the stored preferences
 * first, because the controller loads its options and any stored plan while it is being built.
 * After that, start and stop change the plan, the stored copy, the check timer and the assertion
 * together, and check() compares the plan with the clock, the app list or the file system. Most
 * time passes by moving the fake clock and calling check() directly, so no test waits for the real
 * five-second timer. The last group starts controllers over a plan that is already stored, as a
 * relaunch would.
 */
#include "Kettlewing/Awake/AwakeController.h"

#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;

// Lets a failed plan comparison print readable text. It stays outside the unnamed namespace
// because googletest finds it by argument-dependent lookup, which searches the namespace of
// AwakePlan.
void PrintTo(const AwakePlan& plan, std::ostream* os)
{
    QString text;
    // The temporary QDebug flushes into text when it is destroyed at the end of this statement, so
    // the string is complete on the next line.
    QDebug(&text) << plan;
    *os << text.toStdString();
}

namespace {

// Start instant in seconds. It is a whole number, so sums such as t0 + 5 are exact in a double and
// can be compared with EXPECT_EQ.
constexpr double t0 = 1'800'000'000.0;

// googletest builds a new fixture object for each test, so the fakes start fresh and no plan or
// assertion count carries over.
class AwakeControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(t0);
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    fs::path dir = TestEnvironment::freshFolder("awake");

    // Builds a controller over the fixture's current fakes. Stored values must be in place before
    // this call, and a second call sees what the first controller stored, as a relaunch would.
    std::unique_ptr<AwakeController> make()
    {
        return std::make_unique<AwakeController>(defaults, clock, power, apps);
    }
    // One timer step, five seconds after the last one.
    static void step(AwakeController& c, FakeClock& clock)
    {
        // The clock moves first because check() judges the plan by the present time; in the other
        // order each check would see a time five seconds too early.
        clock.advance(5);
        c.check();
    }
    // Parses the stored value again instead of asking the controller, so it shows what a later
    // launch would find. The result is empty if the value is no readable plan, and comparing that
    // with a plan fails.
    std::optional<AwakePlan> storedPlan() const
    {
        return AwakePlan::fromJson(defaults->value("awake.plan"));
    }
    static void write(const fs::path& p, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next check looks at it. Earlier content is replaced.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(AwakeControllerTest, shouldStartOffWithDefaultOptionsAndWriteNothing)
{
    auto c = make();
    EXPECT_FALSE(c->isOn());
    EXPECT_FALSE(c->lastEnded());
    EXPECT_TRUE(c->keepDisplayOn());
    EXPECT_EQ(c->shortcutMinutes(), 0);
    EXPECT_EQ(c->quietSeconds(), 120);
    EXPECT_EQ(c->tick(), t0);
    EXPECT_FALSE(c->isCheckTimerActive());
    EXPECT_EQ(power->asked, 0);
    // Defaults are only assumed in memory. Writing them out here would turn an option nobody chose
    // into a stored one.
    EXPECT_EQ(defaults->writes(), 0);
}

// One set of stored preferences and the three option values the controller must report for it.
struct StoredOptionsCase {
    const char* name;
    QJsonObject stored;
    bool keepDisplayOn;
    qint64 shortcutMinutes;
    qint64 quietSeconds;
};

// Without this, googletest would print the raw bytes of the struct as the parameter of a failed
// case.
std::ostream& operator<<(std::ostream& os, const StoredOptionsCase& c) { return os << c.name; }

class AwakeControllerOptions : public AwakeControllerTest, public ::testing::WithParamInterface<StoredOptionsCase> {};

TEST_P(AwakeControllerOptions, shouldLoadSaneValuesAsStoredAndDefaultTheRest)
{
    // Replaced before make(), since the controller is handed this pointer when it is built.
    defaults = std::make_shared<MemoryDefaults>(GetParam().stored);
    auto c = make();
    EXPECT_EQ(c->keepDisplayOn(), GetParam().keepDisplayOn);
    EXPECT_EQ(c->shortcutMinutes(), GetParam().shortcutMinutes);
    EXPECT_EQ(c->quietSeconds(), GetParam().quietSeconds);
    EXPECT_EQ(defaults->object(), GetParam().stored) << "loading writes nothing back";
}

// A stored value counts if it has the right type and, for numbers, is whole and fits 64 bits; it
// is not clamped, so -5 minutes stays -5. Otherwise that option alone falls back to its default:
// 1.5 is not whole, and -1e19 lies below the 64-bit minimum of about -9.2e18, so they give 0
// minutes and 120 seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwakeControllerOptions,
    ::testing::Values(
        StoredOptionsCase{"stored", {{"awake.keepDisplayOn", false}, {"awake.shortcutMinutes", 30}, {"awake.quietSeconds", 300}}, false, 30, 300},
        StoredOptionsCase{"notOnTheMenuButTakenAsStored", {{"awake.shortcutMinutes", 45}, {"awake.quietSeconds", 7}}, true, 45, 7},
        StoredOptionsCase{"negativeTakenAsStored", {{"awake.shortcutMinutes", -5}, {"awake.quietSeconds", -1}}, true, -5, -1},
        StoredOptionsCase{"wrongTypes", {{"awake.keepDisplayOn", "no"}, {"awake.shortcutMinutes", "30"}, {"awake.quietSeconds", true}}, true, 0, 120},
        StoredOptionsCase{"fractions", {{"awake.shortcutMinutes", 1.5}, {"awake.quietSeconds", 0.25}}, true, 0, 120},
        StoredOptionsCase{"beyondSixtyFourBits", {{"awake.shortcutMinutes", 1e300}, {"awake.quietSeconds", -1e19}}, true, 0, 120},
        StoredOptionsCase{"lists", {{"awake.shortcutMinutes", QJsonArray{30}}, {"awake.keepDisplayOn", QJsonArray{}}}, true, 0, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AwakeControllerTest, shouldTakeAnAssertionStoreThePlanAndRunTheTimerOnStart)
{
    auto c = make();
    // Attached before start() so that the count covers it. One start must announce the plan once,
    // although it also stores the plan, takes an assertion and runs the timer.
    QSignalSpy planSpy(c.get(), &AwakeController::planChanged);
    c->start(AwakePlan::indefinitely());
    EXPECT_TRUE(c->isOn());
    EXPECT_EQ(planSpy.count(), 1);
    ASSERT_EQ(power->taken.size(), 1u);
    EXPECT_EQ(power->taken[0]->reason, "Kettlewing Awake");
    EXPECT_TRUE(power->taken[0]->keepDisplayOn);
    EXPECT_TRUE(c->holdsAssertion());
    EXPECT_EQ(QJsonDocument(defaults->value("awake.plan").toObject()).toJson(QJsonDocument::Compact),
              R"({"indefinitely":{}})");
    EXPECT_TRUE(c->isCheckTimerActive());
    // The timer is a child object of the controller, which is how the tests reach it without an
    // accessor.
    EXPECT_EQ(c->findChild<QTimer*>()->interval(), 5000);
    EXPECT_EQ(c->tick(), t0) << "a start does not move the tick";
}

TEST_F(AwakeControllerTest, shouldReplaceAPlanGivingBackTheOldAssertionFirst)
{
    auto c = make();
    // Stopping while off still records a reason, which gives the following start something to
    // clear.
    c->stop(QStringLiteral("Turned off"));
    c->start(AwakePlan::indefinitely());
    EXPECT_FALSE(c->lastEnded()) << "a start clears the last end";
    c->start(AwakePlan::until(t0 + 600));
    ASSERT_EQ(power->taken.size(), 2u);
    EXPECT_EQ(power->taken[0]->releases, 1);
    // Zero assertions were live when the second was taken, so the first had already gone back.
    // Swapping the order would hold two for a moment.
    EXPECT_EQ(power->taken[1]->liveWhenTaken, 0);
    EXPECT_EQ(power->live(), 1);
    EXPECT_FALSE(c->lastEnded());
    EXPECT_EQ(storedPlan(), AwakePlan::until(t0 + 600));
    // Replacing a plan must not leave a second timer behind, or checks would run twice per
    // interval.
    EXPECT_EQ(c->findChildren<QTimer*>().size(), 1);
}

TEST_F(AwakeControllerTest, shouldStopEverythingAndRecordTheReason)
{
    auto c = make();
    c->start(AwakePlan::indefinitely());
    c->stop(QStringLiteral("Turned off"));
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "Turned off");
    EXPECT_FALSE(c->isCheckTimerActive());
    EXPECT_EQ(power->taken[0]->releases, 1);
    EXPECT_EQ(power->live(), 0);
    // The stored copy goes with the plan; if it stayed, the next launch would resume a plan that
    // had been turned off.
    EXPECT_FALSE(defaults->contains("awake.plan"));
    c->stop();
    EXPECT_FALSE(c->lastEnded()) << "a stop without a reason clears it";
    EXPECT_EQ(power->taken[0]->releases, 1) << "released exactly once";
}

TEST_F(AwakeControllerTest, shouldRecordTheReasonAndForgetTheStoredPlanWhenStoppedWhileOff)
{
    // This object is no readable plan, so the controller starts off and leaves it stored. The
    // explicit stop is what removes it.
    defaults->setValue("awake.plan", QJsonObject{{"broken", 1}});
    auto c = make();
    c->stop(QStringLiteral("Awake was switched off"));
    EXPECT_EQ(c->lastEnded(), "Awake was switched off");
    EXPECT_FALSE(defaults->contains("awake.plan"));
    EXPECT_EQ(power->asked, 0);
}

TEST_F(AwakeControllerTest, shouldToggleFromTheShortcut)
{
    struct Row {
        const char* name;
        qint64 minutes;
        AwakePlan expected;
    };
    // Zero minutes means no end. Other values give an end of now plus minutes times 60, so 45
    // gives t0 + 2700 and -10 gives t0 - 600. The last row is 2^62 minutes: times 60 that is about
    // 2.8e20, too large for a 64-bit integer, so the product has to be formed in floating point.
    const Row rows[] = {
        {"untilTurnedOff", 0, AwakePlan::indefinitely()},
        {"thirtyMinutes", 30, AwakePlan::until(t0 + 1800)},
        {"notOnTheMenu", 45, AwakePlan::until(t0 + 2700)},
        {"negative", -10, AwakePlan::until(t0 - 600)},
        {"farBeyondAnyDate", qint64(1) << 62, AwakePlan::until(t0 + 4611686018427387904.0 * 60.0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New preferences for each row, so the length under test is the only value the controller
        // finds.
        defaults = std::make_shared<MemoryDefaults>(QJsonObject{{"awake.shortcutMinutes", row.minutes}});
        auto c = make();
        c->toggleFromShortcut();
        ASSERT_TRUE(c->isOn());
        EXPECT_EQ(c->plan(), row.expected);
        // Even an end far in the past or beyond what a calendar date can hold must yield some text
        // to show.
        EXPECT_FALSE(c->plan()->describe(t0).isEmpty());
        c->toggleFromShortcut();
        EXPECT_FALSE(c->isOn());
        EXPECT_EQ(c->lastEnded(), "Turned off with the shortcut");
    }
}

TEST_F(AwakeControllerTest, shouldEndAPlanFromANegativeShortcutAtTheFirstCheck)
{
    defaults->setInteger("awake.shortcutMinutes", -1);
    auto c = make();
    c->toggleFromShortcut();
    // The plan ends at t0 - 60. Starting it is accepted, and the check at t0 + 5 is what finds it
    // over and records the reason.
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "Time is up");
}

TEST_F(AwakeControllerTest, shouldEndAnUntilPlanAtItsEndAndMoveTheTickBeforeIt)
{
    auto c = make();
    QSignalSpy tickSpy(c.get(), &AwakeController::tickChanged);
    // The end itself counts as over: the check at t0 + 5 finds time left and moves the tick, and
    // the one at t0 + 10 meets the end exactly and stops the plan.
    c->start(AwakePlan::until(t0 + 10));
    step(*c, *clock);
    EXPECT_TRUE(c->isOn());
    EXPECT_EQ(c->tick(), t0 + 5);
    EXPECT_EQ(tickSpy.count(), 1);
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "Time is up");
    EXPECT_EQ(c->tick(), t0 + 5) << "a check that ends does not move the tick";
    EXPECT_FALSE(c->isCheckTimerActive());
    EXPECT_EQ(power->live(), 0);
    EXPECT_FALSE(defaults->contains("awake.plan"));
}

TEST_F(AwakeControllerTest, shouldEndAnAppPlanWhenTheAppQuits)
{
    apps->apps = {{"org.videolan.VLC", "VLC", 10}, {"firefox-esr", "Firefox", 11}};
    auto c = make();
    // The name given here differs from the one in the app list, to show that the reason text at
    // the end is built from the plan's own name.
    c->start(AwakePlan::whileApp("org.videolan.VLC", "VLC media player"));
    step(*c, *clock);
    EXPECT_TRUE(c->isOn());
    // Differs from the awaited id only in letter case. Ids are compared exactly, so the app counts
    // as gone.
    apps->apps = {{"org.videolan.vlc", "VLC", 12}};
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "VLC media player quit");
}

TEST_F(AwakeControllerTest, shouldNotAskForRunningAppsUnlessAPlanWaitsForOne)
{
    auto c = make();
    c->start(AwakePlan::indefinitely());
    step(*c, *clock);
    c->start(AwakePlan::until(t0 + 3600));
    step(*c, *clock);
    // Both kinds of query are added up, so a check that used either one for these plans would fail
    // the test.
    EXPECT_EQ(apps->asked + apps->idsAsked, 0);
}

TEST_F(AwakeControllerTest, shouldEndAQuietFileAtTheFirstCheckPastItsQuietTime)
{
    write(dir / "still.iso", "data");
    auto c = make();
    // The start counts as the last change. With checks 5 s apart, number 23 sees 115 s of quiet
    // and goes on, and number 24 sees 120 s, which is enough to end.
    c->start(AwakePlan::whileChanging(QString::fromStdString((dir / "still.iso").string()), 120));
    int checks = 0;
    // The limit of 100 keeps the loop finite if the plan never ends; the count below then fails
    // instead of hanging.
    while (c->isOn() && checks < 100) {
        step(*c, *clock);
        ++checks;
    }
    EXPECT_EQ(checks, 24);
    EXPECT_EQ(c->lastEnded(), "still.iso stopped changing");
    // The 23 checks that went on moved the tick; the 24th ended the plan and left it alone.
    EXPECT_EQ(c->tick(), t0 + 23 * 5);
}

TEST_F(AwakeControllerTest, shouldKeepAwakeWhileAFileKeepsGrowing)
{
    const auto file = dir / "download.part";
    write(file, "");
    auto c = make();
    c->start(AwakePlan::whileChanging(QString::fromStdString(file.string()), 10));
    // Each round makes the file one byte longer, so every check finds a change and the 10 s of
    // quiet start anew. The last change is seen at t0 + 50; the check at t0 + 55 still goes on,
    // and the one at t0 + 60 ends the plan.
    for (int i = 1; i <= 10; ++i) {
        write(file, std::string(i, 'x'));
        step(*c, *clock);
        ASSERT_TRUE(c->isOn()) << "check " << i;
    }
    step(*c, *clock);
    EXPECT_TRUE(c->isOn()) << "5 s since the last change";
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "download.part stopped changing");
}

TEST_F(AwakeControllerTest, shouldEndWhenTheWatchedPathIsGone)
{
    auto c = make();
    // Starting does not refuse a path that doesn't exist. The first check finds it missing and
    // ends the plan long before the 120 s are over, with a reason that names only the last part of
    // the path.
    c->start(AwakePlan::whileChanging(QString::fromStdString((dir / "never").string()), 120));
    EXPECT_TRUE(c->isOn());
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "never is gone");
}

TEST_F(AwakeControllerTest, shouldCountAPathThatAppearsAfterTheStartAsAChange)
{
    const auto folder = dir / "Later";
    auto c = make();
    // With 7 s of quiet counted from the start, the check at t0 + 10 would already end the plan;
    // staying on there proves that the folder's appearance reset the count. The trailing slash
    // must not leave the name in the reason empty.
    c->start(AwakePlan::whileChanging(QString::fromStdString(folder.string()) + "/", 7));
    fs::create_directories(folder);
    step(*c, *clock); // t0+5: found, counts as a change
    EXPECT_TRUE(c->isOn());
    step(*c, *clock); // t0+10: 5 s since the change
    EXPECT_TRUE(c->isOn());
    step(*c, *clock); // t0+15: 10 s since the change
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "Later stopped changing");
}

TEST_F(AwakeControllerTest, shouldRemakeTheAssertionWhenTheDisplaySettingChanges)
{
    auto c = make();
    // With no plan running there is nothing to hold, so the setting is stored and waits for the
    // next start.
    c->setKeepDisplayOn(false);
    EXPECT_EQ(power->asked, 0) << "while off only the preference is written";
    EXPECT_EQ(defaults->boolValue("awake.keepDisplayOn"), false);

    c->start(AwakePlan::indefinitely());
    EXPECT_FALSE(power->taken.back()->keepDisplayOn);
    // An assertion's kind is fixed when it is taken, so the change gives back the held one and
    // takes another while the plan runs on.
    c->setKeepDisplayOn(true);
    ASSERT_EQ(power->taken.size(), 2u);
    EXPECT_EQ(power->taken[0]->releases, 1);
    EXPECT_EQ(power->taken[1]->liveWhenTaken, 0) << "the old one goes back before the new one is asked for";
    EXPECT_TRUE(power->taken[1]->keepDisplayOn);
    c->setKeepDisplayOn(true);
    EXPECT_EQ(power->taken.size(), 3u) << "setting the same value still re-makes it";
    EXPECT_EQ(power->live(), 1);
    EXPECT_TRUE(c->isOn());
}

TEST_F(AwakeControllerTest, shouldStoreEachOptionAtOnce)
{
    auto c = make();
    c->setShortcutMinutes(120);
    c->setQuietSeconds(600);
    EXPECT_EQ(defaults->integer("awake.shortcutMinutes"), 120);
    EXPECT_EQ(defaults->integer("awake.quietSeconds"), 600);
    // The first controller is still alive here, so the values found by the second were stored by
    // the setters and not on destruction.
    auto again = make();
    EXPECT_EQ(again->shortcutMinutes(), 120);
    EXPECT_EQ(again->quietSeconds(), 600);
}

TEST_F(AwakeControllerTest, shouldKeepThePlanAndSayWhyWhenNoAssertionIsGranted)
{
    // Set before start(), which is the call that asks for the assertion.
    power->refuseNext = true;
    auto c = make();
    QSignalSpy problemSpy(c.get(), &AwakeController::problemChanged);
    c->start(AwakePlan::indefinitely());
    // A refusal does not end the plan: it stays on with its timer running, and only the assertion
    // is missing. isOn() alone therefore doesn't tell whether the computer is being kept awake;
    // holdsAssertion() does.
    EXPECT_TRUE(c->isOn());
    EXPECT_TRUE(c->isCheckTimerActive());
    EXPECT_FALSE(c->holdsAssertion());
    EXPECT_EQ(c->problem(), PowerAssertion::noServiceProblem());
    EXPECT_EQ(problemSpy.count(), 1);
    step(*c, *clock);
    EXPECT_EQ(power->asked, 1) << "no new attempt until the next refresh";

    power->refuseNext = false;
    // Changing the display setting asks for an assertion again. This time it is granted, which
    // also clears the problem text.
    c->setKeepDisplayOn(false);
    EXPECT_TRUE(c->holdsAssertion());
    EXPECT_TRUE(c->problem().isEmpty());
}

// An assertion can be granted first and refused afterwards. The controller must match such a
// refusal to the assertion it holds now, or a late answer about a replaced one would drop a good
// assertion.
TEST_F(AwakeControllerTest, shouldReportALateRefusalOfTheCurrentAssertionOnly)
{
    auto c = make();
    c->start(AwakePlan::indefinitely());
    // Replaces the assertion, so index 0 below is the one given back and index 1 the one in use.
    c->setKeepDisplayOn(false);
    power->refuseLate(0, "old");
    EXPECT_TRUE(c->problem().isEmpty()) << "the first assertion was already given back";
    power->refuseLate(1, QStringLiteral("logind said no"));
    EXPECT_EQ(c->problem(), "logind said no");
    EXPECT_FALSE(c->holdsAssertion());
    EXPECT_TRUE(c->isOn());
    c->stop(QStringLiteral("Turned off"));
    EXPECT_TRUE(c->problem().isEmpty());
}

// Destruction differs from stop(): the assertion is given back so that none leaks, but the stored
// plan stays for the next launch to resume.
TEST_F(AwakeControllerTest, shouldGiveBackTheAssertionButKeepTheStoredPlanWhenDestroyed)
{
    {
        auto c = make();
        c->start(AwakePlan::indefinitely());
    }
    EXPECT_EQ(power->taken[0]->releases, 1);
    EXPECT_TRUE(defaults->contains("awake.plan"));
}

TEST_F(AwakeControllerTest, shouldRunTheCheckQueuedFromTheTimer)
{
    auto c = make();
    c->start(AwakePlan::until(t0 + 3600));
    clock->advance(5);
    auto* timer = c->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    // Emits the timer's signal at once instead of waiting five real seconds. The slot behind it
    // only queues a check, which runs when events are next processed.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(c->tick(), t0) << "the check is queued, not run inside the timer";
    QCoreApplication::processEvents();
    EXPECT_EQ(c->tick(), t0 + 5);

    // Queues one more check and then destroys the controller before it can run. The timer pointer
    // is dead after the reset as well, since the controller owns the timer.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    c.reset();
    QCoreApplication::processEvents(); // the queued check of a controller that is gone does nothing
}

// --- Launch: the stored plan ----------------------------------------------------------------

struct LaunchCase {
    // One stored plan and whether a launch should take it up again.
    const char* name;
    // A function, because the path of the watched file depends on the test's folder, which doesn't
    // exist yet when the cases are listed.
    std::function<QJsonValue(const fs::path& dir)> stored;
    bool resumes;
};

std::ostream& operator<<(std::ostream& os, const LaunchCase& c) { return os << c.name; }

class AwakeControllerLaunch : public AwakeControllerTest, public ::testing::WithParamInterface<LaunchCase> {};

// At launch a plan either resumes whole, with timer, assertion and stored copy, or is forgotten
// whole. One that is already over leaves no reason, unlike a plan that ends during a check.
TEST_P(AwakeControllerLaunch, shouldResumeAPlanThatStillHoldsAndForgetOneThatEnded)
{
    // The file and the app are present in every case, so the outcome depends on the stored plan
    // alone.
    write(dir / "file.iso", "x");
    apps->apps = {{"org.videolan.VLC", "VLC", 10}};
    const QJsonValue stored = GetParam().stored(dir);
    defaults->setValue("awake.plan", stored);
    auto c = make();
    EXPECT_EQ(c->isOn(), GetParam().resumes);
    EXPECT_FALSE(c->lastEnded()) << "an ended stored plan leaves no trace";
    EXPECT_EQ(c->isCheckTimerActive(), GetParam().resumes);
    EXPECT_EQ(power->live(), GetParam().resumes ? 1 : 0);
    EXPECT_EQ(defaults->contains("awake.plan"), GetParam().resumes);
    if (GetParam().resumes) {
        // Resuming must not rewrite the plan in another form.
        EXPECT_EQ(defaults->value("awake.plan"), stored);
    }
}

// Text that isn't a JSON object would come out as an empty object, so a typing error in a case
// shows up as a plan that fails to resume.
QJsonValue json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The limits match those of a check: an end one second ahead resumes, while an end exactly at t0
// is over. A quiet time of 0 is over at once, because zero seconds have already passed since the
// launch.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwakeControllerLaunch,
    ::testing::Values(
        LaunchCase{"indefinitely", [](const fs::path&) { return json(R"({"indefinitely":{}})"); }, true},
        LaunchCase{"untilAhead", [](const fs::path&) { return AwakePlan::until(t0 + 1).toJson(); }, true},
        LaunchCase{"untilPassed", [](const fs::path&) { return AwakePlan::until(t0).toJson(); }, false},
        LaunchCase{"appRunning", [](const fs::path&) { return AwakePlan::whileApp("org.videolan.VLC", "VLC").toJson(); }, true},
        LaunchCase{"appNotRunning", [](const fs::path&) { return AwakePlan::whileApp("org.gimp.GIMP", "GIMP").toJson(); }, false},
        LaunchCase{"changingFile",
                   [](const fs::path& d) {
                       return AwakePlan::whileChanging(QString::fromStdString((d / "file.iso").string()), 120).toJson();
                   },
                   true},
        LaunchCase{"changingWithNoQuietTime",
                   [](const fs::path& d) {
                       return AwakePlan::whileChanging(QString::fromStdString((d / "file.iso").string()), 0).toJson();
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AwakeControllerTest, shouldResumeAWatchAsAFreshStartAfterARelaunch)
{
    const auto file = dir / "movie.mkv";
    write(file, "abc");
    const auto plan = AwakePlan::whileChanging(QString::fromStdString(file.string()), 60);
    defaults->setValue("awake.plan", plan.toJson());
    // The launch comes at t0 + 1000 and the plan asks for 60 s of quiet, so it has to last until
    // t0 + 1060. Eleven checks reach 55 s and the twelfth reaches 60.
    clock->set(t0 + 1000);
    auto c = make();
    ASSERT_TRUE(c->isOn());
    EXPECT_EQ(c->plan(), plan);
    // The launch counts as the last change: the watch lasts its full quiet time from here.
    for (int i = 0; i < 11; ++i)
        step(*c, *clock);
    EXPECT_TRUE(c->isOn());
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "movie.mkv stopped changing");
}

// A missing path is not judged at launch, unlike a passed end or an app that isn't running. The
// watch comes back on and the first check ends it, so this time a reason is recorded.
TEST_F(AwakeControllerTest, shouldResumeAWatchOfAMissingPathOnlyUntilTheFirstCheck)
{
    defaults->setValue("awake.plan", AwakePlan::whileChanging(QString::fromStdString((dir / "gone").string()), 120).toJson());
    auto c = make();
    EXPECT_TRUE(c->isOn());
    step(*c, *clock);
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->lastEnded(), "gone is gone");
}

TEST_F(AwakeControllerTest, shouldLeaveAnUnreadableStoredPlanInPlace)
{
    // An end without a value, plain text instead of an object, and two kinds of plan at once. None
    // can be read as a plan, and unlike a plan that is over, the value stays stored.
    for (const QJsonValue& bad : {QJsonValue(QJsonObject{{"until", QJsonObject{}}}), QJsonValue("indefinitely"),
                                  QJsonValue(QJsonObject{{"until", QJsonObject{{"_0", 1}}}, {"indefinitely", QJsonObject{}}})}) {
        defaults = std::make_shared<MemoryDefaults>(QJsonObject{{"awake.plan", bad}});
        auto c = make();
        EXPECT_FALSE(c->isOn());
        EXPECT_EQ(defaults->value("awake.plan"), bad);
        EXPECT_EQ(power->asked, 0);
    }
}

} // namespace
