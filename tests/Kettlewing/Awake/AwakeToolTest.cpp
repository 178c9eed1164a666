#include "Kettlewing/Awake/AwakeTool.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolTable.h"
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

class AwakeToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<Clock>(clock);
        Platform::install<PowerAssertion>(power);
        Platform::install<RunningApps>(std::make_shared<FakeRunningApps>());
        Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
        Platform::install<LoginItem>(std::make_shared<FakeLoginItem>());
        Platform::install<SystemShortcuts>(std::make_shared<FakeSystemShortcuts>());
        Platform::bindShortcutSources();
        registerAwakeTool(table);
        caddow = std::make_unique<Caddow>(center, table);
    }
    void TearDown() override
    {
        caddow.reset();
        Platform::reset();
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolTable table;
    std::unique_ptr<Caddow> caddow;
};

TEST_F(AwakeToolTest, shouldToggleAwakeWhenRun)
{
    AwakeController* awake = caddow->awake();
    ASSERT_TRUE(awake);
    table.entries(ToolID::awake).run(*caddow);
    EXPECT_TRUE(awake->isOn());
    EXPECT_EQ(awake->plan(), AwakePlan::indefinitely());
    EXPECT_EQ(power->live(), 1);
    table.entries(ToolID::awake).run(*caddow);
    EXPECT_FALSE(awake->isOn());
    EXPECT_EQ(awake->lastEnded(), "Turned off with the shortcut");
}

TEST_F(AwakeToolTest, shouldStopThePlanWhenSwitchedOffAndStartNothingWhenSwitchedOn)
{
    AwakeController* awake = caddow->awake();
    if (const auto& start = table.entries(ToolID::awake).start)
        start(*caddow);
    EXPECT_FALSE(awake->isOn());
    awake->start(AwakePlan::until(1'800'003'600.0));
    table.entries(ToolID::awake).stop(*caddow);
    EXPECT_FALSE(awake->isOn());
    EXPECT_EQ(awake->lastEnded(), "Awake was switched off");
    EXPECT_FALSE(prefs->contains("awake.plan"));
    EXPECT_EQ(power->live(), 0);
}

} // namespace
