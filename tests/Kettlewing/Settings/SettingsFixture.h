/*
 * Sets up the surroundings in which a settings page or window can be built without touching the
 * real desktop. Before each test the fakes go into the process-wide Platform, the app's own tool
 * registrations are loaded, and their actions are replaced by ones that write the tool into a
 * list. A test then prepares the fakes, calls makeCaddow for the registry and theme, builds its
 * widgets over them and checks the lists. Widgets built over the registry have to be gone before
 * it is replaced or torn down.
 */
#pragma once

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Shell/Updates.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// A registry over fakes for the settings widgets: tool starts and runs are recorded, nothing
// is granted until the test says so, and motion is reduced so that changes show at once.
class SettingsFixture : public ::testing::Test {
protected:
    // The reset comes first, or it would drop the fakes just installed. The actions are replaced
    // after registerTools, which would otherwise put the app's own back.
    void SetUp() override
    {
        Platform::reset();
        Motion::setReduceMotion(true);
        Platform::install<Defaults>(prefs);
        Platform::install<Clock>(clock);
        Platform::install<PermissionProbe>(probe);
        Platform::install<PowerAssertion>(power);
        Platform::install<RunningApps>(apps);
        Platform::install<LoginItem>(login);
        Platform::install<DesktopOpener>(opener);
        // The app's registrations for what the pages show, with the life cycle recorded and
        // no tool's own widgets.
        registerTools(table);
        for (ToolID tool : allToolIDs) {
            ToolRegistration& r = table[tool];
            r.launch = {};
            // The callbacks hold the fixture's address; they live in its own table, so the two go
            // together.
            r.start = [this, tool](Caddow&) { started.push_back(tool); };
            r.stop = [this, tool](Caddow&) { stopped.push_back(tool); };
            r.run = [this, tool](Caddow&) { ran.push_back(tool); };
            r.quit = {};
            r.pane = {};
            r.card = {};
            r.menuItem = {};
        }
    }
    void TearDown() override
    {
        // The registry goes first, then the theme, while the fakes are still installed for
        // whatever they do on their way out.
        caddow.reset();
        iconTheme.reset();
        Platform::reset();
    }
    // Writes the enabled tools to the fake defaults first, since a new registry takes its starting
    // state from there. A second call in one test destroys the earlier registry and theme, so
    // references to them end there.
    Caddow& makeCaddow(const QStringList& enabled = {QStringLiteral("awake")})
    {
        prefs->setTextList(QStringLiteral("tools.enabled"), enabled);
        caddow = std::make_unique<Caddow>(center, table);
        iconTheme = std::make_unique<IconTheme>();
        return *caddow;
    }

    // Every label text under a widget, visible or not.
    static QStringList texts(const QWidget* root)
    {
        QStringList out;
        for (const QLabel* l : root->findChildren<QLabel*>())
            out << l->text();
        return out;
    }

    // The fakes are shared with Platform: what a test sets through these pointers is what the code
    // under test reads.
    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    // Members are built in the order they are declared, so the keys come before the center that
    // takes them, and the center and table before the registry that uses both.
    HotKeyCenter center{keys};
    ToolRegistry table;
    Updates updates{Updates::Settings{}};
    // Filled by the replaced actions in the order of the calls, so a test can check the order and
    // the number of them.
    std::vector<ToolID> started;
    std::vector<ToolID> stopped;
    std::vector<ToolID> ran;
    std::unique_ptr<Caddow> caddow;
    std::unique_ptr<IconTheme> iconTheme;
};
