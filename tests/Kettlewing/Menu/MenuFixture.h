/*
 * Gives the menu's widget tests a Caddow that runs on fakes. SetUp installs the fakes in Platform,
 * fills the table with the app's registrations and then swaps their callbacks for recorders; a
 * test may adjust the table before it calls makeCaddow, which stores the enabled tools and builds
 * the Caddow. TearDown destroys the objects before it clears Platform.
 */
#pragma once

#include "Kettlewing/Awake/AwakeCard.h"
#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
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

// A registry over fakes for the menu's widget tests: the app's registrations for what the
// panel shows, with tool starts and runs recorded, Awake's card over a controller of the
// fixture's own and no tool's items.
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
        registerTools(table);
        // Must follow registerTools, which would otherwise put the real callbacks back. The card
        // callbacks are left as registered.
        for (ToolID tool : allToolIDs) {
            ToolRegistration& r = table[tool];
            r.launch = {};
            r.start = [this, tool](Caddow&) { started.push_back(tool); };
            r.stop = {};
            r.run = [this, tool](Caddow&) { ran.push_back(tool); };
            r.quit = {};
            r.pane = {};
            r.menuItem = {};
        }
        // The controller is made when the card is built, not here, so a test can call awake()
        // first and have the card show that same controller.
        table[ToolID::awake].card = [this](Caddow&) { return new AwakeCard(awake()); };
    }
    void TearDown() override
    {
        // Both objects go while the fakes are still installed, in case their destructors reach for
        // them.
        caddow.reset();
        awakeController.reset();
        Platform::reset();
    }
    // The fixture's keep-awake controller over the fakes, made on first use.
    AwakeController& awake()
    {
        if (!awakeController) awakeController = std::make_unique<AwakeController>();
        return *awakeController;
    }
    Caddow& makeCaddow(const QStringList& enabled)
    {
        // The list has to be stored before the Caddow is constructed. A second call destroys the
        // earlier Caddow, so references to it become invalid.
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
    // Initialised from keys, which therefore has to be declared above it.
    HotKeyCenter center{keys};
    ToolRegistry table;
    std::vector<ToolID> started;
    std::vector<ToolID> ran;
    std::unique_ptr<AwakeController> awakeController;
    std::unique_ptr<Caddow> caddow;
};
