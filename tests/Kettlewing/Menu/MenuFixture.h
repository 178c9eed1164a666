#pragma once

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolTable.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>
#include <memory>

// A registry over fakes, with tool starts recorded, for the menu's widget tests.
class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<Clock>(clock);
        Platform::install<PermissionProbe>(probe);
        Platform::install<PowerAssertion>(power);
        Platform::install<RunningApps>(apps);
        for (ToolID tool : allToolIDs)
            table.add(tool, {[this, tool](Caddow&) { started.push_back(tool); }, {}, {}});
    }
    void TearDown() override
    {
        caddow.reset();
        Platform::reset();
    }
    Caddow& makeCaddow(const QStringList& enabled)
    {
        prefs->setTextList(QStringLiteral("tools.enabled"), enabled);
        caddow = std::make_unique<Caddow>(center, table);
        return *caddow;
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center{keys};
    ToolTable table;
    std::vector<ToolID> started;
    std::unique_ptr<Caddow> caddow;
};
