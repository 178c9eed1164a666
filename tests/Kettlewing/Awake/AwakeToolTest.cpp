/*
 * Runs Awake as a registered tool, through Caddow's run, start, stop and quit paths instead of
 * calls on the controller alone. SetUp installs the fakes, registers the tool and builds Caddow,
 * in that order, since building Caddow creates the shared controller from what is installed. That
 * controller outlives the single test, so its fakes are shared between tests and TearDown turns it
 * off.
 */
#include "Kettlewing/Awake/AwakeTool.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/LifeCycle.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Core/TrayLook.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"

#include <gtest/gtest.h>

namespace {

// Awake's registration drives the app's one controller, which lives for the process: the fakes
// it is built over do too, and every test leaves it off.
class AwakeToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test installed before the fakes go in.
        Platform::reset();
        Platform::install<Defaults>(prefs());
        Platform::install<Clock>(clock());
        Platform::install<PowerAssertion>(power());
        Platform::install<RunningApps>(std::make_shared<FakeRunningApps>());
        Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
        Platform::install<LoginItem>(std::make_shared<FakeLoginItem>());
        Platform::install<SystemShortcuts>(std::make_shared<FakeSystemShortcuts>());
        Platform::bindShortcutSources();
        registerAwake(table);
        // Its launch entry builds the controller.
        caddow = std::make_unique<Caddow>(center, table);
    }
    void TearDown() override
    {
        // Stops without a reason, which clears the last end and the stored plan too, so the next
        // test finds the shared controller as if unused. It comes before the reset, while the
        // fakes are still installed.
        AwakeController::shared().stop();
        // Caddow was built over the center and the table, so it goes before them.
        caddow.reset();
        Platform::reset();
    }

    // A function-local static gives every test the same object. The shared controller keeps the
    // preferences it was first built with, so a new object per test would no longer be the one it
    // writes to.
    static std::shared_ptr<MemoryDefaults> prefs()
    {
        static auto p = std::make_shared<MemoryDefaults>();
        return p;
    }
    static std::shared_ptr<FakeClock> clock()
    {
        static auto c = std::make_shared<FakeClock>(1'800'000'000.0);
        return c;
    }
    // Shared like the others, so the list of taken assertions grows across tests. The tests here
    // look at live(), which is back to zero once the plan stops.
    static std::shared_ptr<FakePowerAssertion> power()
    {
        static auto p = std::make_shared<FakePowerAssertion>();
        return p;
    }

    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    std::unique_ptr<Caddow> caddow;
};

TEST_F(AwakeToolTest, shouldToggleAwakeWhenRunAndShowItInTheTray)
{
    AwakeController& awake = AwakeController::shared();
    // Running the tool does what the shortcut does: the first run turns Awake on, the second turns
    // it off. No shortcut length is stored, so the plan has no end.
    caddow->runTool(ToolID::awake);
    EXPECT_TRUE(awake.isOn());
    EXPECT_EQ(awake.plan(), AwakePlan::indefinitely());
    EXPECT_EQ(power()->live(), 1);
    // An ASSERT, because the next line dereferences the look, which is empty while no plan runs.
    ASSERT_TRUE(TrayLook::shared().current());
    EXPECT_EQ(TrayLook::shared().current()->symbol, "cup.and.saucer.fill");
    caddow->runTool(ToolID::awake);
    EXPECT_FALSE(awake.isOn());
    EXPECT_EQ(awake.lastEnded(), "Turned off with the shortcut");
    EXPECT_FALSE(TrayLook::shared().current());
}

TEST_F(AwakeToolTest, shouldStopThePlanWhenSwitchedOffAndStartNothingWhenSwitchedOn)
{
    AwakeController& awake = AwakeController::shared();
    // Starting the tool makes Awake available but begins no plan; only running it or an explicit
    // start does.
    caddow->startTool(ToolID::awake);
    EXPECT_FALSE(awake.isOn());
    // Ends one hour after the fake clock's time, so the plan can't be over by itself when the tool
    // is stopped.
    awake.start(AwakePlan::until(1'800'003'600.0));
    caddow->stopTool(ToolID::awake);
    EXPECT_FALSE(awake.isOn());
    EXPECT_EQ(awake.lastEnded(), "Awake was switched off");
    EXPECT_FALSE(prefs()->contains("awake.plan"));
    EXPECT_EQ(power()->live(), 0);
}

TEST_F(AwakeToolTest, quittingKeepsTheStoredPlanForTheNextLaunch)
{
    AwakeController& awake = AwakeController::shared();
    caddow->setOn(ToolID::awake, true);
    awake.start(AwakePlan::until(1'800'003'600.0));
    // Quitting takes another path than stopTool: the plan is neither ended nor removed from the
    // preferences, so the next launch can resume it. TearDown clears it afterwards.
    stopToolsForQuit(*caddow);
    EXPECT_TRUE(awake.isOn());
    EXPECT_TRUE(prefs()->contains("awake.plan"));
}

} // namespace
