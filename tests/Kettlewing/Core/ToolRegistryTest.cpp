// A tool plugs in through one registration function and one line in the list. A made-up tool,
// registered from this file alone, reaches the registry's switch and hot key, its settings
// page, the panel, the file-manager requests and the life cycle.
#include "Kettlewing/Core/ToolRegistry.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/LifeCycle.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "KettlewingKit/Core/Catalog.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// A tool no file of the app knows: the Hosts Editor's place in the catalogue (System, no
// permission), with everything a registration can declare.
constexpr ToolID madeUp = ToolID::hostsEditor;

// Each callback writes its own name into `calls`, so comparing the whole list shows order, repeats
// and missing calls at once.
struct MadeUpTool {
    QStringList calls;

    void registerIn(ToolRegistry& tools)
    {
        ToolRegistration& tool = tools.add(madeUp);
        // The callbacks hold `this`, so the MadeUpTool must stay at its address and outlive every
        // call made through the registry.
        tool.launch = [this](Caddow&) { calls << "launch"; };
        tool.start = [this](Caddow&) { calls << "start"; };
        tool.stop = [this](Caddow&) { calls << "stop"; };
        tool.run = [this](Caddow&) { calls << "run"; };
        tool.quit = [this](Caddow&) { calls << "quit"; };
        tool.shortcutHelp = QStringLiteral("Does the made-up thing.");
        tool.pane = [](Caddow&) { return new QLabel(QStringLiteral("made-up options")); };
        tool.card = [](Caddow&) { return new QLabel(QStringLiteral("made-up card")); };
        tool.menuRow = QStringLiteral("Do the Made-Up Thing");
        tool.menuItem = [](Caddow&) { return new QLabel(QStringLiteral("made-up item")); };
        tool.finderActions = {QStringLiteral("madeUp")};
    }
};

class ToolRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
        Platform::install<LoginItem>(std::make_shared<FakeLoginItem>());
        Platform::install<SystemShortcuts>(std::make_shared<FakeSystemShortcuts>());
        Platform::bindShortcutSources();
        // Starts with no tool on, so that `setOn` alone decides what starts.
        prefs->setTextList(QStringLiteral("tools.enabled"), {});
    }
    void TearDown() override
    {
        // Objects given to deleteLater end here, while the platform fakes are still installed;
        // with no event loop running, nothing else would delete them before the reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // FinderTools is one shared object, so the made-up action would otherwise last into the
        // next test.
        FinderTools::shared().setActions({});
        Platform::reset();
    }

    // Members are made in this order and destroyed in reverse: `center` needs `keys`, and `tool`
    // outlives the callbacks kept in `tools`.
    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center{keys};
    MadeUpTool tool;
    ToolRegistry tools;
};
} // namespace

TEST_F(ToolRegistryTest, aMadeUpToolReachesTheSwitchTheHotKeyAndTheLifeCycle)
{
    // Registration comes before the Caddow is made, because its construction is what runs
    // `launch`.
    tool.registerIn(tools);
    Caddow caddow(center, tools);
    EXPECT_EQ(tool.calls, QStringList{"launch"}) << "launched once, on or off";

    caddow.setOn(madeUp, true);
    const Shortcut keyK{40, Shortcut::control | Shortcut::option | Shortcut::command};
    caddow.setShortcut(keyK, madeUp);
    ASSERT_TRUE(keys->press(keyK));
    // Handles the events the press posted before quitting begins, so `run` has its place ahead of
    // `quit`.
    QCoreApplication::sendPostedEvents();
    stopToolsForQuit(caddow);
    caddow.setOn(madeUp, false);
    // Quitting called `quit` and not `stop`; the one `stop` at the end comes from switching the
    // tool off afterwards.
    EXPECT_EQ(tool.calls, (QStringList{"launch", "start", "run", "quit", "stop"}));
}

TEST_F(ToolRegistryTest, quittingStopsAToolWithoutAQuitEntry)
{
    tool.registerIn(tools);
    // An empty function means no quit entry, and quitting then calls `stop` on the running tool
    // instead.
    tools[madeUp].quit = {};
    Caddow caddow(center, tools);
    caddow.setOn(madeUp, true);
    stopToolsForQuit(caddow);
    EXPECT_EQ(tool.calls, (QStringList{"launch", "start", "stop"}));
}

TEST_F(ToolRegistryTest, aMadeUpToolReachesItsSettingsPage)
{
    tool.registerIn(tools);
    Caddow caddow(center, tools);
    IconTheme iconTheme;
    ToolPage page(madeUp, caddow, center, tools);
    ASSERT_NE(page.shortcutCard(), nullptr);
    const auto* help = page.shortcutCard()->findChild<QLabel*>(QStringLiteral("help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), "Does the made-up thing.");
    ASSERT_NE(qobject_cast<QLabel*>(page.pane()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(page.pane())->text(), "made-up options");

    // A second page is made because the flag changes only after `page` was built with its card.
    tools[madeUp].shortcutField = false;
    ToolPage without(madeUp, caddow, center, tools);
    EXPECT_EQ(without.shortcutCard(), nullptr);
}

TEST_F(ToolRegistryTest, aMadeUpToolReachesThePanelInItsCatalogueSection)
{
    tool.registerIn(tools);
    Caddow caddow(center, tools);
    MenuCards cards(caddow, tools);
    EXPECT_TRUE(cards.showsStarter());

    caddow.setOn(madeUp, true);
    ASSERT_EQ(Catalog::info(madeUp).group, "System");
    // `cards` was made while the tool was off, so these checks also show that the panel follows
    // the switch.
    EXPECT_EQ(cards.shownSections(), QStringList{"System"});
    QStringList texts;
    for (const QLabel* label : cards.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("made-up card"));
    EXPECT_TRUE(texts.contains("made-up item"));
    auto* section = cards.findChild<SectionCard*>();
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->rows().size(), 1);
    EXPECT_EQ(section->rows()[0]->text(), "Do the Made-Up Thing");
    section->rows()[0]->click();
    // The click need not have called `run` by the time it returns, so the test waits, up to five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.calls.contains("run"); }, 5000));

    // A tool that shows nothing in the panel brings no section.
    tools[madeUp].card = {};
    tools[madeUp].menuRow.clear();
    tools[madeUp].menuItem = {};
    // The writes above only change the table, so the panel is told to read it again.
    cards.rebuild();
    EXPECT_TRUE(cards.shownSections().isEmpty());
    EXPECT_FALSE(cards.showsStarter()) << "a tool is on";
}

TEST_F(ToolRegistryTest, aMadeUpToolTakesItsFileManagerActions)
{
    tool.registerIn(tools);
    // The map replaces whatever FinderTools held, so `rename` finds no owner here even though the
    // app's own registry gives it one.
    FinderTools::shared().setActions(tools.finderActions());
    EXPECT_EQ(FinderTools::shared().toolForAction("madeUp"), madeUp);
    EXPECT_EQ(FinderTools::shared().toolForAction("rename"), std::nullopt) << "only what the table holds";
}

TEST(AppToolRegistry, everyToolIsRegisteredAndSaysWhatItsShortcutDoes)
{
    const ToolRegistry& tools = ToolRegistry::shared();
    for (const ToolInfo& info : Catalog::tools()) {
        const std::string name = rawValue(info.id).toStdString();
        EXPECT_TRUE(tools.isRegistered(info.id)) << name;
        // Tools that need the Finder extension permission are excused from having help text, as
        // are those without a shortcut field.
        const bool finderExtension =
            std::count(info.permissions.begin(), info.permissions.end(), Permission::finderExtension) != 0;
        if (tools[info.id].shortcutField && !finderExtension) {
            EXPECT_FALSE(tools[info.id].shortcutHelp.isEmpty())
                << name << " has a shortcut field but no help";
        }
    }
}

TEST(AppToolRegistry, eachFileManagerActionBelongsToOneFinderTool)
{
    const ToolRegistry& tools = ToolRegistry::shared();
    // Counted from the registrations themselves, since the map from `finderActions()` has one tool
    // for an action and would hide a second owner.
    std::map<QString, int> owners;
    for (ToolID tool : allToolIDs) {
        for (const QString& action : tools[tool].finderActions) {
            ++owners[action];
            EXPECT_EQ(Catalog::info(tool).group, "Finder") << action.toStdString();
        }
    }
    for (const auto& [action, count] : owners)
        EXPECT_EQ(count, 1) << action.toStdString();
    const auto actions = tools.finderActions();
    // `at` throws for a missing action, which fails the test as well. `print` and `printDialog`
    // show that one tool may own several actions.
    EXPECT_EQ(actions.at("rename"), ToolID::glenrow);
    EXPECT_EQ(actions.at("resize"), ToolID::imageResizer);
    EXPECT_EQ(actions.at("locksmith"), ToolID::fileLocksmith);
    EXPECT_EQ(actions.at("newFile"), ToolID::newFromTemplate);
    EXPECT_EQ(actions.at("print"), ToolID::print);
    EXPECT_EQ(actions.at("printDialog"), ToolID::print);
}
