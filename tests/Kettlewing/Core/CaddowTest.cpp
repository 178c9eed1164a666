/*
 * Drives Caddow, which keeps tools on or off, gives them hot keys and explains keys that fail,
 * against in-memory fakes of the platform. A test seeds preferences or fake state, builds a Caddow
 * with make(), acts on it, then checks the recorded calls, the fake hot key service, the stored
 * preferences and the HUD toast. Order matters: permissions and saved choices are taken up when
 * the Caddow is built, so seeding comes first. Hot key presses and toasts arrive through the Qt
 * event queue, so tests pump it before looking. Building a second Caddow over the same preferences
 * plays a restart.
 */
#include "Kettlewing/Core/Caddow.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "KettlewingKit/Core/Catalog.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeKeyLayout.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// The three modifiers most shortcuts here share. A key that includes command is also one the
// desktop can swallow whole, which the modifier tests further down rely on.
constexpr quint32 held = Shortcut::control | Shortcut::option | Shortcut::command;
const Shortcut keyC{8, held};
const Shortcut keyK{40, held};
// The stored form of keyC, kept as plain numbers so that a change of the saved format shows up
// here. Control alone is 4096, as in the zones case below; option and command add the other 2304
// to reach 6400.
const QJsonObject jsonC{{"keyCode", 8}, {"modifiers", 6400}};
// Tools that need no permission, with and without a suggested shortcut.
constexpr ToolID plainTool = ToolID::hostsEditor;
constexpr ToolID otherPlainTool = ToolID::keyboard;
constexpr ToolID suggestedTool = ToolID::stage;           // ⌃⌥⌘S
constexpr ToolID otherSuggestedTool = ToolID::mouseTools; // ⌃⌥⌘P

// The Caddow is not built here but in each test body, so a test can still change preferences,
// grants or hooks first. Being a local of the test, it is also destroyed before the center and
// table it was built from.
class CaddowTest : public ::testing::Test {
protected:
    // The fakes go in before bindShortcutSources, after a reset that drops whatever an earlier
    // test installed. Each tool then gets three hooks that only write a line such as "start awake"
    // into calls, so one list shows which hooks ran and in what order. The hooks copy raw because
    // it ends with its loop pass, while the hooks live on in the table.
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<PermissionProbe>(probe);
        Platform::install<LoginItem>(login);
        Platform::install<SystemShortcuts>(system);
        Platform::bindShortcutSources();
        for (ToolID tool : allToolIDs) {
            const QString raw = rawValue(tool);
            ToolRegistration& r = table.add(tool);
            r.start = [this, raw](Caddow&) { calls << "start " + raw; };
            r.stop = [this, raw](Caddow&) { calls << "stop " + raw; };
            r.run = [this, raw](Caddow&) { calls << "run " + raw; };
        }
    }
    // Platform's services are global to the process, so leaving these in place would hand this
    // test's fakes to the next one.
    void TearDown() override { Platform::reset(); }

    // Reuses the fixture's center and table, and the preferences installed at that moment. Tests
    // that play a restart reset the old Caddow before calling this again, so the old one has let
    // go of its keys by then.
    std::unique_ptr<Caddow> make() { return std::make_unique<Caddow>(center, table); }
    // The marker text keeps a key that was never written apart from a stored empty list, which
    // means that the user switched everything off.
    QStringList storedEnabled() const
    {
        return prefs->textList(Caddow::enabledKey).value_or(QStringList{"<absent>"});
    }
    // An absent value or one that is not an object reads as an empty object, so a test for absence
    // has to ask prefs->contains instead.
    QJsonObject storedShortcuts() const { return prefs->value(Caddow::shortcutsKey).toObject(); }
    // Writes the saved form directly, past Caddow's own checks, so clashing or refused keys can be
    // in place before the first start. Has to run before make().
    void seedShortcuts(const std::map<ToolID, Shortcut>& shortcuts)
    {
        QJsonObject o;
        for (const auto& [tool, s] : shortcuts)
            o.insert(rawValue(tool), s.toJson());
        prefs->setValue(Caddow::shortcutsKey, o);
    }
    // Changes only what the probe will answer. A Caddow that already exists does not notice until
    // refreshPermissions, so call this before make().
    void grantAll()
    {
        for (Permission p : allPermissions)
            probe->granted[p] = true;
    }

    // Shared pointers let Platform and the test hold the same fake: the test alters or inspects it
    // while the code under test uses it.
    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeSystemShortcuts> system = std::make_shared<FakeSystemShortcuts>();
    // Has to stay declared above center: members are initialised in declaration order, and center
    // is built from this pointer.
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    HotKeyCenter center{keys};
    ToolRegistry table;
    QStringList calls;
};

// --- stored preferences ---

struct EnabledCase {
    // Becomes part of the GoogleTest test name, so it has to be unique within its table and made
    // of letters, digits and underscores only.
    const char* name;
    // Undefined stands for a key that was never written; other values are put into the preferences
    // as they are.
    QJsonValue stored;
    std::set<ToolID> expected;
};

class CaddowStoredEnabled : public CaddowTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(CaddowStoredEnabled, readsTheEnabledSet)
{
    prefs->setValue(Caddow::enabledKey, GetParam().stored);
    EXPECT_EQ(make()->enabled(), GetParam().expected);
}

// Two kinds of bad input are told apart. A value of the wrong shape, even one number among texts,
// voids the whole list and gives the default, awake: {"run", 3, "stage"} keeps neither run nor
// stage. A name that is merely unknown is dropped by itself, and names are case-sensitive, so
// "Run" goes while "run" stays. An empty list is a valid choice and does not bring awake back.
const EnabledCase enabledCases[] = {
    {"absentGivesAwake", QJsonValue(QJsonValue::Undefined), {ToolID::awake}},
    {"emptyListGivesNothing", QJsonArray{}, {}},
    {"textIsTheWrongType", QJsonValue("awake,run"), {ToolID::awake}},
    {"objectIsTheWrongType", QJsonObject{{"run", true}}, {ToolID::awake}},
    {"oneNumberAmongTextsGivesAwake", QJsonArray{"run", 3, "stage"}, {ToolID::awake}},
    {"unknownNamesAreDropped", QJsonArray{"run", "Run", "teleporter", "stage"}, {ToolID::run, ToolID::stage}},
    {"validList", QJsonArray{"colorPicker", "zones"}, {ToolID::colorPicker, ToolID::zones}},
};

INSTANTIATE_TEST_SUITE_P(Caddow, CaddowStoredEnabled, ::testing::ValuesIn(enabledCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortcutsCase {
    const char* name;
    QJsonValue stored;
    std::map<ToolID, Shortcut> expected;
};

class CaddowStoredShortcuts : public CaddowTest, public ::testing::WithParamInterface<ShortcutsCase> {};

TEST_P(CaddowStoredShortcuts, readsTheShortcuts)
{
    prefs->setValue(Caddow::shortcutsKey, GetParam().stored);
    EXPECT_EQ(make()->shortcuts(), GetParam().expected);
}

// As with the enabled list, an unknown tool is dropped alone but a malformed value voids
// everything: zones without "modifiers" also costs colorPicker its good shortcut. JSON held as
// text is not parsed, although its content would be valid as an object.
const ShortcutsCase shortcutsCases[] = {
    {"absentGivesNone", QJsonValue(QJsonValue::Undefined), {}},
    {"validObject",
     QJsonObject{{"colorPicker", jsonC}, {"zones", QJsonObject{{"keyCode", 6}, {"modifiers", 4096}}}},
     {{ToolID::colorPicker, keyC}, {ToolID::zones, Shortcut{6, Shortcut::control}}}},
    {"unknownToolDropped",
     QJsonObject{{"colorPicker", jsonC}, {"teleporter", jsonC}},
     {{ToolID::colorPicker, keyC}}},
    {"oneBadValueDropsAll", QJsonObject{{"colorPicker", jsonC}, {"zones", QJsonObject{{"keyCode", 6}}}}, {}},
    {"listIsTheWrongType", QJsonArray{jsonC}, {}},
    {"textIsTheWrongType",
     QJsonValue(QString::fromUtf8(QJsonDocument(QJsonObject{{"colorPicker", jsonC}}).toJson())),
     {}},
};

INSTANTIATE_TEST_SUITE_P(Caddow, CaddowStoredShortcuts, ::testing::ValuesIn(shortcutsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is cut off in the middle of a key, so it is not valid JSON and nothing is salvaged: run
// and zones, complete in the text, are not read. The first later change must put the broken file
// aside before writing the new one.
TEST_F(CaddowTest, aTruncatedPreferencesFileStartsFromDefaultsAndIsKept)
{
    const std::filesystem::path file =
        std::filesystem::path(TestEnvironment::freshFolder("prefs")) / "preferences.json";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"tools.enabled": ["run", "zones"], "tools.shortcuts": {"run": {"keyCo)");
    }
    auto stored = std::make_shared<FileDefaults>(file);
    // Replaces the in-memory preferences from SetUp, and has to come before make() so that the
    // Caddow reads the file.
    Platform::install<Defaults>(stored);
    auto caddow = make();
    EXPECT_EQ(caddow->enabled(), std::set<ToolID>{ToolID::awake});
    EXPECT_TRUE(caddow->shortcuts().empty());
    caddow->setOn(ToolID::run, true);
    ASSERT_FALSE(stored->damagedCopy().empty());
    EXPECT_TRUE(std::filesystem::exists(stored->damagedCopy())) << "the damaged file is never overwritten";
    // A second reader of the same path shows what reached the disk: awake from the defaults plus
    // run, just switched on. The zones entry of the damaged file does not come back.
    EXPECT_EQ(FileDefaults(file).textList(Caddow::enabledKey), QStringList({"awake", "run"}));
}

// Being on and having been started are separate: awake counts as on from the start, but its start
// hook waits for startOnTools. Building must also leave the preferences untouched, so the default
// is not frozen into them as if the user had chosen it.
TEST_F(CaddowTest, firstLaunchStartsNothingUntilAsked)
{
    auto caddow = make();
    EXPECT_EQ(caddow->enabled(), std::set<ToolID>{ToolID::awake});
    EXPECT_TRUE(caddow->shortcuts().empty());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(prefs->contains(Caddow::enabledKey)) << "building the registry writes nothing";
    caddow->startOnTools();
    EXPECT_EQ(calls, QStringList{"start awake"});
}

// The tools are switched on out of order, zones first, to show that the stored list is sorted. No
// shortcut is set by hand: colorPicker's comes from its suggestion, accepted on switching on,
// while awake and zones add none.
TEST_F(CaddowTest, persistWritesSortedRawValuesAndShortcutObjects)
{
    grantAll();
    prefs->setValue(Caddow::enabledKey, QJsonArray{});
    auto caddow = make();
    caddow->setOn(ToolID::zones, true);
    caddow->setOn(ToolID::awake, true);
    caddow->setOn(ToolID::colorPicker, true);
    EXPECT_EQ(storedEnabled(), QStringList({"awake", "colorPicker", "zones"}));
    EXPECT_EQ(storedShortcuts(), (QJsonObject{{"colorPicker", jsonC}}));
}

// --- permissions ---

TEST_F(CaddowTest, aMissingPermissionOnlyMakesItPending)
{
    auto caddow = make();
    const int writes = prefs->writes();
    const QStringList keyLog = keys->log;
    caddow->setOn(ToolID::zones, true);
    ASSERT_TRUE(caddow->pendingPermission().has_value());
    EXPECT_EQ(caddow->pendingPermission()->id(), "zones.accessibility");
    EXPECT_FALSE(caddow->isOn(ToolID::zones));
    EXPECT_EQ(prefs->writes(), writes);
    EXPECT_EQ(keys->log, keyLog);
    EXPECT_TRUE(calls.isEmpty());
}

// doesWithout lets a tool replace a permission by other means. It is weighed per tool and
// permission, so advancedPaste comes on without the accessibility grant while zones, needing the
// same one, still does not.
TEST_F(CaddowTest, aToolThatDoesWithoutAPermissionHereComesOnWithoutTheGrantAndOnlyThatTool)
{
    bool without = false;
    // Captures the flag by reference, so flipping it later changes the answer for a Caddow that
    // already exists. The answer therefore has to be asked for at each switch, not remembered from
    // the first.
    table[ToolID::advancedPaste].doesWithout = [&](Permission p) {
        return without && p == Permission::accessibility;
    };
    auto caddow = make();
    caddow->setOn(ToolID::advancedPaste, true);
    ASSERT_TRUE(caddow->pendingPermission().has_value()) << "asked for the grant where nothing stands in";
    EXPECT_FALSE(caddow->isOn(ToolID::advancedPaste));
    // Clears the request left by the refused attempt; otherwise the later check that nothing is
    // pending could fail because of this old one.
    caddow->setPendingPermission(std::nullopt);

    without = true;
    EXPECT_TRUE(caddow->hasFor(ToolID::advancedPaste, Permission::accessibility));
    EXPECT_FALSE(caddow->hasFor(ToolID::zones, Permission::accessibility));
    caddow->setOn(ToolID::advancedPaste, true);
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_TRUE(caddow->isOn(ToolID::advancedPaste));
    EXPECT_EQ(calls, QStringList{"start advancedPaste"});
    caddow->setOn(ToolID::zones, true);
    EXPECT_FALSE(caddow->isOn(ToolID::zones)) << "the other tools still wait for the grant";
}

// setOn decides from the states read when the Caddow was built or last refreshed. The probe
// already grants accessibility at the first attempt, yet that attempt fails; only after
// refreshPermissions does the same call succeed.
TEST_F(CaddowTest, theSwitchUsesTheLastReadStatesNotAFreshOne)
{
    auto caddow = make();
    probe->granted[Permission::accessibility] = true;
    caddow->setOn(ToolID::zones, true);
    EXPECT_FALSE(caddow->isOn(ToolID::zones));
    caddow->refreshPermissions();
    caddow->setOn(ToolID::zones, true);
    EXPECT_TRUE(caddow->isOn(ToolID::zones));
}

// grantAndEnable turns the pending request into a wait: it asks the system once, clears the
// pending state and remembers which permission the tool waits for. Each refresh then checks the
// wait. A refusal keeps it, a grant switches the tool on, saves that and ends the wait, so a
// further refresh does not start the tool twice.
TEST_F(CaddowTest, grantAndEnableWaitsUntilARefreshReadsTheGrant)
{
    auto caddow = make();
    caddow->setOn(ToolID::zones, true);
    caddow->grantAndEnable(ToolID::zones, Permission::accessibility);
    EXPECT_EQ(probe->requested, std::vector<Permission>{Permission::accessibility});
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_EQ(caddow->waiting(ToolID::zones), Permission::accessibility);

    caddow->refreshPermissions();
    EXPECT_FALSE(caddow->isOn(ToolID::zones)) << "still refused";
    EXPECT_EQ(caddow->waiting(ToolID::zones), Permission::accessibility);

    probe->granted[Permission::accessibility] = true;
    caddow->refreshPermissions();
    EXPECT_TRUE(caddow->isOn(ToolID::zones));
    EXPECT_FALSE(caddow->waiting(ToolID::zones).has_value());
    EXPECT_EQ(calls, QStringList{"start zones"});
    EXPECT_TRUE(storedEnabled().contains("zones"));

    caddow->refreshPermissions();
    EXPECT_EQ(calls, QStringList{"start zones"}) << "the wait is over once";
}

// The states were already read at construction, so a refresh that finds the same ones emits
// nothing. Of the two refreshes after the grant only the first sees a difference, hence one
// signal. The map lists refused permissions too, so its size equals that of allPermissions.
TEST_F(CaddowTest, permissionsArePublishedOnlyWhenTheyChange)
{
    auto caddow = make();
    QSignalSpy changed(caddow.get(), &Caddow::permissionsChanged);
    caddow->refreshPermissions();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(caddow->isGranted(Permission::screenRecording));
    probe->granted[Permission::screenRecording] = true;
    caddow->refreshPermissions();
    caddow->refreshPermissions();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(caddow->isGranted(Permission::screenRecording));
    EXPECT_EQ(caddow->permissions().size(), allPermissions.size());
}

// --- switching ---

TEST_F(CaddowTest, switchingOnAgainStartsAgainAndOffAlwaysStops)
{
    auto caddow = make();
    caddow->setOn(plainTool, true);
    caddow->setOn(plainTool, true);
    caddow->setOn(plainTool, false);
    caddow->setOn(plainTool, false);
    EXPECT_EQ(calls, QStringList(
                         {"start hostsEditor", "start hostsEditor", "stop hostsEditor", "stop hostsEditor"}));
    EXPECT_FALSE(caddow->isOn(plainTool));
}

TEST_F(CaddowTest, runGoesThroughTheToolRegistry)
{
    auto caddow = make();
    caddow->runTool(plainTool);
    EXPECT_EQ(calls, QStringList{"run hostsEditor"}) << "run doesn't depend on the tool being on";
    // An empty table means no hooks for any tool. Running and switching on must then pass quietly,
    // and the unchanged calls list shows that the hooks of the fixture's table were not used
    // instead.
    ToolRegistry empty;
    Caddow bare(center, empty);
    bare.runTool(plainTool);
    bare.setOn(plainTool, true);
    EXPECT_EQ(calls, QStringList{"run hostsEditor"}) << "a tool without entries does nothing";
}

// A press only queues the run; the hook is called when the event queue is delivered. That is why
// calls is still empty right after the press. Awake is on by default, so setting its shortcut
// registers the key at once.
TEST_F(CaddowTest, theHotKeyRunsTheToolOnTheMainThread)
{
    auto caddow = make();
    caddow->setShortcut(keyK, ToolID::awake);
    ASSERT_TRUE(keys->press(keyK));
    EXPECT_TRUE(calls.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, QStringList{"run awake"});
}

// --- suggested shortcuts ---

TEST_F(CaddowTest, theSuggestionIsOfferedOnlyOnce)
{
    auto caddow = make();
    const Shortcut offer = Caddow::suggested().at(suggestedTool);
    caddow->setOn(suggestedTool, true);
    EXPECT_EQ(caddow->shortcut(suggestedTool), offer);
    EXPECT_EQ(prefs->boolValue(Caddow::suggestedKey(suggestedTool)), true);
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(suggestedTool)));

    caddow->setShortcut(std::nullopt, suggestedTool);
    caddow->setOn(suggestedTool, false);
    caddow->setOn(suggestedTool, true);
    EXPECT_FALSE(caddow->shortcut(suggestedTool).has_value());
}

// A shortcut belongs to its tool even while that tool is off and its key is not registered, so it
// blocks the offer. The offer is used up all the same and is not repeated once the key becomes
// free.
TEST_F(CaddowTest, aSuggestionAnotherToolHoldsIsNotGivenButCounts)
{
    auto caddow = make();
    const Shortcut offer = Caddow::suggested().at(suggestedTool);
    caddow->setShortcut(offer, plainTool); // held by a tool that is off
    caddow->setOn(suggestedTool, true);
    EXPECT_FALSE(caddow->shortcut(suggestedTool).has_value());
    EXPECT_EQ(prefs->boolValue(Caddow::suggestedKey(suggestedTool)), true);
}

TEST_F(CaddowTest, aSuggestionTheDesktopUsesIsNotGivenButCounts)
{
    const Shortcut offer = Caddow::suggested().at(suggestedTool);
    // Desktop entries carry event flags, not the bits Shortcut stores, so the modifiers are
    // converted. Without that the entry would not match the offered key.
    system->list = {{"36", true, offer.keyCode, Shortcut::eventFlags(offer.modifiers), {}}};
    auto caddow = make();
    caddow->setOn(suggestedTool, true);
    EXPECT_FALSE(caddow->shortcut(suggestedTool).has_value());
    EXPECT_EQ(prefs->boolValue(Caddow::suggestedKey(suggestedTool)), true);
}

// Two ways in which no offer takes place: the tool already has a key, which is kept, or it has no
// suggestion at all. The record then stays absent instead of being stored as false.
TEST_F(CaddowTest, aToolWithAShortcutOrNoSuggestionRecordsNoOffer)
{
    auto caddow = make();
    caddow->setShortcut(keyK, suggestedTool);
    caddow->setOn(suggestedTool, true);
    caddow->setOn(plainTool, true);
    EXPECT_EQ(caddow->shortcut(suggestedTool), keyK);
    EXPECT_FALSE(prefs->contains(Caddow::suggestedKey(suggestedTool)));
    EXPECT_FALSE(prefs->contains(Caddow::suggestedKey(plainTool)));
}

// --- hot keys and notes ---

TEST_F(CaddowTest, aRefusedHotKeyLeavesTheToolOnWithANote)
{
    keys->refused.insert(keyK);
    auto caddow = make();
    caddow->setShortcut(keyK, plainTool);
    caddow->setOn(plainTool, true);
    EXPECT_TRUE(caddow->isOn(plainTool));
    EXPECT_FALSE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    EXPECT_EQ(caddow->shortcutNote(plainTool), keyK.display() + " couldn't be registered. Pick another.");
}

// Another program holds the key: the user hears it without opening the settings, once for that
// tool and key, also across a restart; once the key works it is forgotten, so losing it again
// is told again.
TEST_F(CaddowTest, aRefusedHotKeyIsToldOnceInAToastNamingTheKeyAndTheTool)
{
    keys->refused.insert(keyK);
    prefs->setValue(Caddow::enabledKey, QJsonArray{rawValue(plainTool)});
    seedShortcuts({{plainTool, keyK}});
    auto caddow = make();
    // Toasts are shown from the event queue, not during construction, so the panel has to be
    // looked for after this.
    QCoreApplication::processEvents();
    ASSERT_NE(HUD::panel(), nullptr) << "no toast";
    const QString name = Catalog::info(plainTool).name;
    EXPECT_EQ(HUD::panel()->title(), QStringLiteral("A shortcut couldn't be set"));
    EXPECT_EQ(HUD::panel()->detail(), keyK.display() + " is held by another program, so it doesn't open " +
                                          name + ". Pick another in " + name + "'s settings.");
    // Remembered to compare identity: as long as the panel is this same view, no further toast has
    // replaced it.
    const HUDView* told = HUD::panel();

    caddow.reset();
    caddow = make();
    QCoreApplication::processEvents();
    EXPECT_EQ(HUD::panel(), told) << "told again after a restart";

    keys->refused.clear();
    // The successful registration here erases the memory that this key was told. Without this call
    // between clearing and refusing again, the second failure would look like the old one and stay
    // silent.
    caddow->applyShortcuts();
    keys->refused.insert(keyK);
    caddow->applyShortcuts();
    QCoreApplication::processEvents();
    EXPECT_NE(HUD::panel(), told) << "a key lost again was not told";
}

// The desktop takes the Super key itself: keys with ⌘ register and never arrive. Each such tool
// gets a note and is not counted as holding its key; the toast comes once while the modifier
// stays taken (also across a restart), and again once it was free and is taken anew. A key
// without ⌘ keeps working silently.
TEST_F(CaddowTest, aModifierTheDesktopTakesIsToldOnceAndNotesEveryKeyWithIt)
{
    keys->heldModifiers = Shortcut::command;
    // Same key code as keyK but without command, so the two tools differ only in the modifier the
    // desktop takes.
    const Shortcut withoutCommand{40, Shortcut::control | Shortcut::option};
    prefs->setValue(Caddow::enabledKey, QJsonArray{rawValue(plainTool), rawValue(otherPlainTool)});
    seedShortcuts({{plainTool, keyK}, {otherPlainTool, withoutCommand}});
    auto caddow = make();
    QCoreApplication::processEvents();
    ASSERT_NE(HUD::panel(), nullptr) << "no toast";
    EXPECT_EQ(HUD::panel()->title(), Caddow::heldModifierTitle(Shortcut::command));
    EXPECT_EQ(HUD::panel()->detail(), Caddow::heldModifierDetail(Shortcut::command, QString()));
    // The wording is spelled out in full because the check above compares the toast with the very
    // function that builds it, and would pass whatever the text said.
    EXPECT_EQ(
        HUD::panel()->detail().value_or(QString()),
        QStringLiteral("The desktop keeps the Super key (⌘) for itself, so no shortcut with ⌘ reaches "
                       "Kettlewing. Free that key in the desktop's keyboard settings, or pick shortcuts "
                       "without ⌘ in Kettlewing's settings."));
    EXPECT_EQ(caddow->shortcutNote(plainTool),
              keyK.display() + " never reaches Kettlewing: the desktop keeps the Super key (⌘) for itself.");
    EXPECT_TRUE(caddow->shortcutNote(otherPlainTool).isEmpty());
    EXPECT_EQ(caddow->workingShortcut(plainTool), std::nullopt) << "a dead key is not shown as the tool's";
    EXPECT_EQ(caddow->workingShortcut(otherPlainTool), withoutCommand);
    EXPECT_FALSE(caddow->keyCanBeNamed(plainTool, keyK));
    const HUDView* told = HUD::panel();

    caddow.reset();
    caddow = make();
    QCoreApplication::processEvents();
    EXPECT_EQ(HUD::panel(), told) << "told again after a restart";

    // Applying with the modifier free clears both the note and the memory of having told it, which
    // is what allows a new toast when it is taken again.
    keys->heldModifiers = 0;
    caddow->applyShortcuts();
    EXPECT_TRUE(caddow->shortcutNote(plainTool).isEmpty());
    keys->heldModifiers = Shortcut::command;
    caddow->applyShortcuts();
    QCoreApplication::processEvents();
    EXPECT_NE(HUD::panel(), told) << "a modifier taken again was not told";
}

// A key the window manager binds on its windows (IceWM's window menu on Alt-Space) registers
// and comes to the app first: the user is told once which binding no longer works, also
// across a restart; a key moved off it is forgotten, so taking it again is told again.
TEST_F(CaddowTest, aWindowManagersKeyTakenFirstIsToldOnceNamingTheBinding)
{
    const Shortcut altSpace{49, Shortcut::option};
    // windowList holds keys bound on windows, apart from list, which holds those the desktop takes
    // for the whole screen. Keys found here still register and reach the app, so the user loses
    // the other binding, not the tool's key.
    system->windowList = {{"icewm:KeyWinMenu", true, 49, Shortcut::eventFlags(altSpace.modifiers),
                           QStringLiteral("IceWM's window menu")}};
    prefs->setValue(Caddow::enabledKey, QJsonArray{rawValue(plainTool)});
    seedShortcuts({{plainTool, altSpace}});
    auto caddow = make();
    QCoreApplication::processEvents();
    ASSERT_TRUE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    ASSERT_NE(HUD::panel(), nullptr) << "no toast";
    const QString name = Catalog::info(plainTool).name;
    EXPECT_EQ(HUD::panel()->title(), QStringLiteral("A desktop shortcut no longer works"));
    EXPECT_EQ(HUD::panel()->detail(),
              altSpace.display() + " now opens " + name +
                  ", so IceWM's window menu no longer opens with it. To have it back, "
                  "give " +
                  name + " another key in its settings.");
    EXPECT_EQ(caddow->shortcutNote(plainTool),
              altSpace.display() + " opens " + name + " instead of IceWM's window menu.");
    EXPECT_EQ(caddow->workingShortcut(plainTool), altSpace) << "it works, and is shown";
    const HUDView* told = HUD::panel();
    caddow.reset();
    caddow = make();
    QCoreApplication::processEvents();
    EXPECT_EQ(HUD::panel(), told) << "told again after a restart";

    // Moving to another key removes the note and forgets that Alt-Space was told. Coming back to
    // it is therefore a fresh case with its own toast.
    caddow->setShortcut(keyK, plainTool);
    EXPECT_TRUE(caddow->shortcutNote(plainTool).isEmpty());
    caddow->setShortcut(altSpace, plainTool);
    QCoreApplication::processEvents();
    EXPECT_NE(HUD::panel(), told) << "taken again, not told";
}

// IceWM takes Super and binds Alt-Space on its windows: both are told at the first start, one
// toast after the other, never one in place of the other.
TEST_F(CaddowTest, noticesToldTogetherAreShownOneAfterTheOther)
{
    const Shortcut altSpace{49, Shortcut::option};
    keys->heldModifiers = Shortcut::command;
    system->windowList = {{"icewm:KeyWinMenu", true, 49, Shortcut::eventFlags(altSpace.modifiers),
                           QStringLiteral("IceWM's window menu")}};
    prefs->setValue(Caddow::enabledKey, QJsonArray{rawValue(plainTool), rawValue(otherPlainTool)});
    seedShortcuts({{plainTool, keyK}, {otherPlainTool, altSpace}});
    auto caddow = make();
    QStringList seen;
    // One more pass than the two toasts expected: the third should find no panel and leave the
    // loop, while an extra toast would end up in seen and fail the comparison.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // Outside a running event loop, processEvents leaves objects marked with deleteLater
        // alone, so their deletion is delivered by hand. The next processEvents handles whatever
        // that sets off.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        HUDView* shown = HUD::panel();
        if (!shown) break;
        seen << shown->title();
        // Gone as if its time were up.
        delete shown;
    }
    EXPECT_EQ(seen, (QStringList{Caddow::heldModifierTitle(Shortcut::command),
                                 QStringLiteral("A desktop shortcut no longer works")}));
}

// A window manager's window key never keeps a tool from being offered its key: the app's key
// comes first (see above), unlike a key the desktop holds for the whole screen.
TEST_F(CaddowTest, aWindowManagersWindowKeyDoesNotStopTheOffer)
{
    system->windowList = {{"icewm:KeyWinMenu", true, 49, 0x80000, QStringLiteral("IceWM's window menu")}};
    auto caddow = make();
    caddow->setOn(ToolID::run, true);
    // Option and key 49 is the suggestion for run, the very key the window manager binds. The tool
    // still gets it, whereas the same clash in system->list would have used up the offer without
    // giving the key.
    EXPECT_EQ(caddow->shortcut(ToolID::run), (Shortcut{49, Shortcut::option}));
}

TEST_F(CaddowTest, withoutAHotKeyServiceTheNoteSaysWhyInsteadOfAskingForAnotherKey)
{
    // Here the whole service is missing, not one key refused. Choosing another key would not help,
    // so the note names the session as the cause.
    keys->available = false;
    auto caddow = make();
    caddow->setShortcut(keyK, plainTool);
    caddow->setOn(plainTool, true);
    EXPECT_EQ(caddow->shortcutNote(plainTool),
              keyK.display() +
                  " can't work here: this session doesn't let Kettlewing listen for shortcuts (a "
                  "Wayland session, or no X server).");
}

// Naming a key reads the keyboard layout, on its own connection to the X server: a start
// whose keys all register names none; a refused key is named in its note.
TEST_F(CaddowTest, theKeyboardLayoutIsReadOnlyToNameARefusedKey)
{
    auto layout = std::make_shared<FakeKeyLayout>(FakeKeyLayout::usLetters());
    Platform::install<KeyLayout>(layout);
    prefs->setValue(Caddow::enabledKey, QJsonArray{"hostsEditor", "keyboard"});
    seedShortcuts({{plainTool, keyC}, {otherPlainTool, keyK}});
    auto caddow = make();
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(otherPlainTool)));
    // Both keys registered, so no text had to be made for either and the layout was not consulted.
    // After the refusal below, the count has to rise because the note names the key as ⌃⌥⌘K.
    EXPECT_EQ(layout->characterCalls, 0);

    keys->refused.insert(keyK);
    caddow->applyShortcuts();
    EXPECT_GT(layout->characterCalls, 0);
    EXPECT_EQ(caddow->shortcutNote(otherPlainTool),
              QString::fromUtf8("⌃⌥⌘K couldn't be registered. Pick another."));
    EXPECT_EQ(caddow->shortcutNote(plainTool), QString());
}

TEST_F(CaddowTest, noteTextsNameTheKeysAsShown)
{
    // Key 49 has a name instead of a character, so this covers the word Space in a note beside the
    // letters used elsewhere.
    const Shortcut optionSpace{49, Shortcut::option};
    keys->refused.insert(optionSpace);
    auto caddow = make();
    caddow->setShortcut(optionSpace, ToolID::awake);
    EXPECT_EQ(caddow->shortcutNote(ToolID::awake),
              QString::fromUtf8("⌥Space couldn't be registered. Pick another."));
}

TEST_F(CaddowTest, clashingToolsLeaveTheKeyToTheFirstRawValue)
{
    // Run is listed first on purpose: the stored order must not decide who gets the key, only the
    // raw value does.
    prefs->setValue(Caddow::enabledKey, QJsonArray{"run", "hostsEditor", "keyboard"});
    seedShortcuts({{ToolID::run, keyK}, {plainTool, keyK}, {otherPlainTool, keyK}});
    auto caddow = make();
    // "hostsEditor" < "keyboard" < "run" by code point.
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    EXPECT_FALSE(keys->isRegistered(HotKeyCenter::toolID(ToolID::run)));
    EXPECT_EQ(caddow->shortcutNote(plainTool), QString());
    EXPECT_EQ(caddow->shortcutNote(ToolID::run), keyK.display() + " is already used by Hosts Editor.");
    EXPECT_EQ(caddow->shortcutNote(otherPlainTool), keyK.display() + " is already used by Hosts Editor.");

    // One switch re-deals the key and changes several notes at once, yet must emit a single
    // signal. With hostsEditor off the key passes to keyboard, so run's note now names Keyboard as
    // the holder; with keyboard off too, run gets the key and no note remains.
    QSignalSpy notes(caddow.get(), &Caddow::shortcutNotesChanged);
    caddow->setOn(plainTool, false);
    EXPECT_EQ(notes.count(), 1);
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(otherPlainTool)));
    EXPECT_EQ(caddow->shortcutNote(otherPlainTool), QString());
    EXPECT_EQ(caddow->shortcutNote(ToolID::run), keyK.display() + " is already used by Keyboard.");
    caddow->setOn(otherPlainTool, false);
    EXPECT_TRUE(caddow->shortcutNotes().empty());
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(ToolID::run)));
}

TEST_F(CaddowTest, aToolThatIsOffKeepsItsShortcutWithoutKeyOrNote)
{
    prefs->setValue(Caddow::enabledKey, QJsonArray{"awake"});
    seedShortcuts({{plainTool, keyK}, {ToolID::awake, keyK}});
    auto caddow = make();
    EXPECT_EQ(caddow->shortcut(plainTool), keyK);
    EXPECT_FALSE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(ToolID::awake)));
    EXPECT_TRUE(caddow->shortcutNotes().empty()) << "an off tool shares no clash";
    // Awake is already on, so this call serves to make Caddow save again. The shortcut of the tool
    // that is off has to survive that rewrite.
    caddow->setOn(ToolID::awake, true);
    EXPECT_TRUE(storedShortcuts().contains("hostsEditor"));
}

TEST_F(CaddowTest, aShortcutTheDesktopAlsoUsesIsKeptWithANote)
{
    const Shortcut commandSpace{49, Shortcut::command};
    auto caddow = make();
    caddow->setShortcut(commandSpace, ToolID::awake);
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(ToolID::awake)));
    EXPECT_EQ(caddow->shortcutNote(ToolID::awake), QString()) << "this desktop binds nothing on \u2318Space";

    // A desktop whose search launcher is on the keys.
    system->list = {{"64", true, 49, Shortcut::eventFlags(Shortcut::command), {}}};
    // The list changed after the key was registered and nothing was applied again, so the note has
    // to be worked out when asked for. The entry has no name of its own; Search follows from its
    // identifier "64".
    EXPECT_EQ(caddow->shortcutNote(ToolID::awake),
              QString::fromUtf8("⌘Space is also the system's shortcut for Search."));
}

// Reading the desktop's shortcuts can load the desktop engine (GNOME's come from GSettings):
// applying keys, as every start does, never reads them; the note under a field does, afresh.
TEST_F(CaddowTest, theDesktopsShortcutsAreReadForANoteOnlyAndAfresh)
{
    prefs->setValue(Caddow::enabledKey, QJsonArray{"hostsEditor", "keyboard"});
    seedShortcuts({{plainTool, keyC}, {otherPlainTool, keyK}});
    system->list = {{"36", true, keyC.keyCode, Shortcut::eventFlags(keyC.modifiers), {}}};
    auto caddow = make();
    caddow->applyShortcuts();
    EXPECT_TRUE(keys->isRegistered(HotKeyCenter::toolID(plainTool)));
    // Building and applying have both registered keys by now. A read at either point would slow
    // down every start, so the count must still be zero.
    EXPECT_EQ(system->reads, 0);

    const QString showDesktop =
        keyC.display() + QStringLiteral(" is also the system's shortcut for Show Desktop.");
    EXPECT_EQ(caddow->shortcutNote(plainTool), showDesktop);
    EXPECT_EQ(system->reads, 1);
    EXPECT_EQ(caddow->shortcutNote(otherPlainTool), QString());
    EXPECT_EQ(caddow->shortcutNotes(), (std::map<ToolID, QString>{{plainTool, showDesktop}}));
    EXPECT_EQ(caddow->shortcutNote(ToolID::awake), QString()) << "a tool without a key reads nothing";
    // One read for each of the two single notes and two for shortcutNotes, one per tool with a key
    // in use, make four. The question about awake, which has no key, adds none.
    EXPECT_EQ(system->reads, 4);

    // The user frees the keys on the desktop.
    system->list.clear();
    EXPECT_EQ(caddow->shortcutNote(plainTool), QString());
    EXPECT_TRUE(caddow->shortcutNotes().empty());
    // A key that could not be registered says so, whatever the desktop does.
    keys->refused.insert(keyK);
    caddow->applyShortcuts();
    EXPECT_EQ(caddow->shortcutNote(otherPlainTool),
              keyK.display() + QStringLiteral(" couldn't be registered. Pick another."));
}

TEST_F(CaddowTest, suspendedToolKeysComeBackWithApply)
{
    prefs->setValue(Caddow::enabledKey, QJsonArray{"awake", "hostsEditor"});
    seedShortcuts({{plainTool, keyK}, {ToolID::awake, keyC}});
    auto caddow = make();
    // An extra key is registered with the center directly and is not one of Caddow's tool
    // shortcuts. suspendAll releases the tool keys and leaves this one, so one key is held;
    // applyShortcuts brings back the two tool keys, making three.
    ASSERT_TRUE(center.registerExtra(Shortcut{2, held}, "presentDraw", [] {}));
    center.suspendAll();
    EXPECT_EQ(keys->held.size(), 1u) << "only the extra key stays";
    EXPECT_FALSE(keys->press(keyK));
    caddow->applyShortcuts();
    EXPECT_TRUE(keys->press(keyK));
    EXPECT_TRUE(keys->press(keyC));
    EXPECT_EQ(keys->held.size(), 3u);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, QStringList({"run hostsEditor", "run awake"}));
}

// The key is pressed while the Caddow lives, but its run is still queued when the Caddow goes. The
// queued run must be dropped instead of reaching a destroyed object, and the key must be released.
TEST_F(CaddowTest, aGoneRegistryLeavesNoKeyBehind)
{
    seedShortcuts({{ToolID::awake, keyC}});
    auto caddow = make();
    ASSERT_TRUE(keys->press(keyC));
    caddow.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(keys->held.empty());
    EXPECT_TRUE(calls.isEmpty());
}

// --- section order and login item ---

TEST_F(CaddowTest, theStandardSectionOrderIsStoredAsNoKey)
{
    prefs->setTextList("menu.groupOrder", {"Launcher", "Everyday"});
    auto caddow = make();
    const QStringList stored = caddow->groupOrder();
    EXPECT_EQ(stored.size(), 7);
    EXPECT_EQ(stored.first(), "Launcher");

    caddow->setGroupOrder({"Everyday", "Screen", "System", "Presenting", "Windows", "Finder", "Launcher"});
    EXPECT_FALSE(prefs->contains("menu.groupOrder"));
    caddow->setGroupOrder({"Finder"});
    EXPECT_EQ(prefs->textList("menu.groupOrder"), caddow->groupOrder());
    EXPECT_EQ(caddow->groupOrder().first(), "Finder");
    EXPECT_EQ(caddow->groupOrder().size(), 7);
}

// The system's own reason is put after a fixed introduction, and a later success clears it. The
// signal comes for each of the three attempts, the refused one included, so that the interface can
// show the error and put its switch back.
TEST_F(CaddowTest, launchAtLoginReportsTheRefusalInItsOwnWords)
{
    auto caddow = make();
    QSignalSpy changed(caddow.get(), &Caddow::launchAtLoginChanged);
    login->error = "the autostart folder is read-only";
    caddow->setLaunchAtLogin(true);
    EXPECT_EQ(caddow->launchAtLoginError(), "The system didn't allow it: the autostart folder is read-only");
    login->error.clear();
    caddow->setLaunchAtLogin(true);
    EXPECT_TRUE(caddow->launchAtLoginError().isEmpty());
    EXPECT_EQ(login->status(), LoginItem::Status::Enabled);
    caddow->setLaunchAtLogin(false);
    EXPECT_EQ(login->status(), LoginItem::Status::NotRegistered);
    EXPECT_EQ(changed.count(), 3);
}
} // namespace
