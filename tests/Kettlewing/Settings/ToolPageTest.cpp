/*
 * Builds settings pages over the fixture's Caddow, key center and tool table, then checks which
 * blocks a page shows, their order from top to bottom, and how it reacts to switching and shortcut
 * recording. A parameterised suite compares each listed tool with a row of expected blocks, while
 * the plain fixture covers layout, wording, refused switches and shared shortcuts. The recording
 * fixture shows a real page, sends key events to whichever widget has grabbed the keyboard, and
 * reads the result from Caddow, the preferences and the fake keys. Tests that supply their own
 * pane or card put it in the table before constructing the page.
 */
#include "Kettlewing/Settings/ToolPage.h"

#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Keys/ShortcutRecorder.h"
#include "Kettlewing/Look/Pill.h"
#include "KettlewingKit/Core/Catalog.h"
#include "Platform/Fake/FakeKeyLayout.h"
#include "SettingsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

namespace {
// What a tool's page shows, as the rules give it for each shipped tool.
struct VisibilityRow {
    // Becomes the suffix of the generated test name, so it has to be unique among the rows and
    // made only of characters GoogleTest accepts there, such as ASCII letters and digits.
    const char* name;
    ToolID tool;
    // In the rows below this is never true together with shortcutCard. Both can be false, as for
    // zones and keyboard.
    bool finderCard;
    bool shortcutCard;
    bool needsCard;
    // The opposite of needsCard in every row: a page either lists permissions or says that it
    // needs none.
    bool needsNothing;
};

class ToolPageVisibility : public SettingsFixture, public ::testing::WithParamInterface<VisibilityRow> {};

TEST_P(ToolPageVisibility, showsExactlyTheBlocksOfItsKind)
{
    const VisibilityRow& row = GetParam();
    Caddow& c = makeCaddow();
    // A pane for this tool only, to see that the page picks it by tool.
    table[row.tool].pane = [](Caddow&) { return new QLabel(QStringLiteral("pane")); };
    ToolPage page(row.tool, c, center, table);
    // The cast gives null both for a missing card and for a card of another type, so false in the
    // row means "no extension card", not "no tool card at all".
    EXPECT_EQ(qobject_cast<FinderExtensionCard*>(page.toolCard()) != nullptr, row.finderCard);
    EXPECT_EQ(page.shortcutCard() != nullptr, row.shortcutCard);
    EXPECT_EQ(page.needsCard() != nullptr, row.needsCard);
    EXPECT_EQ(page.needsNothing() != nullptr, row.needsNothing);
    // Stops here on null, because the next line reads through the cast pointer.
    ASSERT_NE(page.pane(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(page.pane())->text(), QStringLiteral("pane"));
    // The page is never shown in this test, so isVisible() would be false for every block.
    // isHidden() reads the widget's own hidden state instead.
    EXPECT_TRUE(page.waitingCard()->isHidden());
    EXPECT_EQ(page.closingNote(), nullptr) << "every shipped tool is available";
    EXPECT_TRUE(page.onSwitch()->isEnabled());
    EXPECT_EQ(page.onSwitch()->toolTip(),
              QStringLiteral("Turn %1 on or off").arg(Catalog::info(row.tool).name));
    if (row.shortcutCard) {
        const auto* help = page.shortcutCard()->findChild<QLabel*>(QStringLiteral("help"));
        ASSERT_NE(help, nullptr);
        // Without this check, an empty help text in the registry would match an empty label and
        // the comparison below would pass.
        EXPECT_FALSE(help->text().isEmpty());
        EXPECT_EQ(help->text(), ToolRegistry::shared()[row.tool].shortcutHelp);
    }
    if (row.needsCard) {
        // Pills are found by object name, "pill:" followed by the permission's raw value, so
        // renaming either part breaks the lookup.
        for (Permission p : Catalog::info(row.tool).permissions)
            EXPECT_NE(page.needsCard()->findChild<PermissionPill*>(QStringLiteral("pill:") + rawValue(p)),
                      nullptr);
    }
}

// Each row gives the tool, then extension card, shortcut card, permissions card and "needs
// nothing" line. For example, print is true, false, false, true: its page has the extension card
// and the line, but no shortcut or permissions card. A newly shipped tool needs its own row, as
// nothing here is derived from the catalog.
INSTANTIATE_TEST_SUITE_P(
    EveryTool, ToolPageVisibility,
    ::testing::Values(VisibilityRow{"awake", ToolID::awake, false, true, false, true},
                      VisibilityRow{"colorPicker", ToolID::colorPicker, false, true, true, false},
                      VisibilityRow{"textExtractor", ToolID::textExtractor, false, true, true, false},
                      VisibilityRow{"screenRuler", ToolID::screenRuler, false, true, true, false},
                      VisibilityRow{"glenrow", ToolID::glenrow, true, false, false, true},
                      VisibilityRow{"imageResizer", ToolID::imageResizer, true, false, false, true},
                      VisibilityRow{"fileLocksmith", ToolID::fileLocksmith, true, false, false, true},
                      VisibilityRow{"newFromTemplate", ToolID::newFromTemplate, true, false, false, true},
                      VisibilityRow{"print", ToolID::print, true, false, false, true},
                      VisibilityRow{"zones", ToolID::zones, false, false, true, false},
                      VisibilityRow{"workspaces", ToolID::workspaces, false, false, true, false},
                      VisibilityRow{"shortcutGuide", ToolID::shortcutGuide, false, true, true, false},
                      VisibilityRow{"zoomDraw", ToolID::zoomDraw, false, true, true, false},
                      VisibilityRow{"mouseTools", ToolID::mouseTools, false, true, false, true},
                      VisibilityRow{"windowMirror", ToolID::windowMirror, false, true, true, false},
                      VisibilityRow{"keyboard", ToolID::keyboard, false, false, false, true},
                      VisibilityRow{"hostsEditor", ToolID::hostsEditor, false, true, false, true},
                      VisibilityRow{"advancedPaste", ToolID::advancedPaste, false, true, true, false},
                      VisibilityRow{"run", ToolID::run, false, true, false, true},
                      VisibilityRow{"fileJournal", ToolID::fileJournal, false, true, false, true},
                      VisibilityRow{"shortcutCoach", ToolID::shortcutCoach, false, false, true, false},
                      VisibilityRow{"reopenWindow", ToolID::reopenWindow, false, true, true, false},
                      VisibilityRow{"stage", ToolID::stage, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ToolPageTest : public SettingsFixture {};

TEST_F(ToolPageTest, aToolsOwnCardComesUnderItsSwitchBeforeItsShortcutPermissionsAndPane)
{
    Caddow& c = makeCaddow();
    // Each file-manager tool: its extension card, then the line saying what it needs, then its pane.
    for (ToolID tool : {ToolID::glenrow, ToolID::imageResizer, ToolID::fileLocksmith, ToolID::newFromTemplate,
                        ToolID::print}) {
        table[tool].pane = [](Caddow&) { return new QLabel(QStringLiteral("pane")); };
        ToolPage page(tool, c, center, table);
        QLayout* layout = page.layout();
        // The blocks have to exist before their places are compared: indexOf gives -1 for a widget
        // the layout doesn't hold, and -1 would count as above everything else.
        ASSERT_NE(qobject_cast<FinderExtensionCard*>(page.toolCard()), nullptr)
            << rawValue(tool).toStdString();
        ASSERT_NE(page.needsNothing(), nullptr);
        // Together the three comparisons fix one order: waiting card, extension card, needs line,
        // pane.
        EXPECT_LT(layout->indexOf(page.waitingCard()), layout->indexOf(page.toolCard()));
        EXPECT_LT(layout->indexOf(page.toolCard()), layout->indexOf(page.needsNothing()))
            << rawValue(tool).toStdString();
        EXPECT_LT(layout->indexOf(page.needsNothing()), layout->indexOf(page.pane()));
    }

    // Any tool's card, as its registration gives it: above the shortcut card too.
    table[ToolID::awake].settingsCard = [](Caddow&) { return new QLabel(QStringLiteral("card")); };
    table[ToolID::awake].pane = [](Caddow&) { return new QLabel(QStringLiteral("pane")); };
    // Awake has a shortcut card, which the file-manager tools lack, so this page can show where a
    // registered card stands relative to it.
    ToolPage awake(ToolID::awake, c, center, table);
    ASSERT_NE(awake.toolCard(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(awake.toolCard())->text(), QStringLiteral("card"));
    QLayout* layout = awake.layout();
    EXPECT_LT(layout->indexOf(awake.toolCard()), layout->indexOf(awake.shortcutCard()));
    EXPECT_LT(layout->indexOf(awake.shortcutCard()), layout->indexOf(awake.needsNothing()));
    EXPECT_LT(layout->indexOf(awake.needsNothing()), layout->indexOf(awake.pane()));
}

TEST_F(ToolPageTest, aFileManagerToolSaysUnderItsExtensionCardThatItNeedsThatAndNothingElse)
{
    Caddow& c = makeCaddow();
    // Gives an empty string when the label is missing, so the comparison fails instead of
    // crashing. The caller must already know that needsNothing() is not null.
    auto lineOf = [](const ToolPage& page) {
        const auto* text = page.needsNothing()->findChild<QLabel*>(QStringLiteral("text"));
        return text ? text->text() : QString();
    };
    for (ToolID tool : allToolIDs) {
        ToolPage page(tool, c, center, table);
        // Tools that list permissions, such as zones, have no such line and are skipped.
        if (!page.needsNothing()) continue;
        // The expected wording follows the card the page really built, not a list of tools: print
        // gets the extension sentence, run the plain one.
        const bool fileManagerTool = qobject_cast<FinderExtensionCard*>(page.toolCard()) != nullptr;
        EXPECT_EQ(lineOf(page), fileManagerTool ? ToolPage::finderToolNeeds()
                                                : QStringLiteral("Needs no special permission."))
            << rawValue(tool).toStdString();
    }
    // Named as the extension is named on its card, and not as the other system's.
    EXPECT_TRUE(ToolPage::finderToolNeeds().contains(permissionTitle(Permission::finderExtension).toLower()));
    EXPECT_FALSE(ToolPage::finderToolNeeds().contains(QStringLiteral("Finder")));
    EXPECT_FALSE(ToolPage::finderToolNeeds().contains(QStringLiteral("no special permission")));
}

TEST_F(ToolPageTest, theAppsPaneTableHasThePanesThatExist)
{
    const ToolRegistry& shared = ToolRegistry::shared();
    for (ToolID tool : allToolIDs) {
        // Every tool has a pane.
        EXPECT_TRUE(bool(shared[tool].pane)) << rawValue(tool).toStdString();
    }
    Caddow& c = makeCaddow();
    // The fixture's own table has no pane for zones, unlike the shared registry checked above, so
    // this covers a page built without one.
    ToolPage none(ToolID::zones, c, center, table);
    EXPECT_EQ(none.pane(), nullptr);
}

TEST_F(ToolPageTest, theSwitchFollowsTheRegistryAndARefusedSwitchOnStaysOff)
{
    // Starts with no tool switched on, so the first click on each page is a request to turn its
    // tool on.
    Caddow& c = makeCaddow({});
    ToolPage run(ToolID::run, c, center, table);
    ToolPage zones(ToolID::zones, c, center, table);
    run.onSwitch()->click();
    EXPECT_TRUE(c.isOn(ToolID::run));
    EXPECT_TRUE(run.onSwitch()->isChecked());
    EXPECT_EQ(run.bounces(), 1);
    EXPECT_TRUE(run.offReminder()->isHidden());
    // Changed through Caddow rather than the page's switch: the page has to follow, show its
    // reminder and count a second bounce.
    c.setOn(ToolID::run, false);
    EXPECT_FALSE(run.onSwitch()->isChecked());
    EXPECT_FALSE(run.offReminder()->isHidden());
    EXPECT_EQ(run.bounces(), 2);

    // Zones lacks Accessibility here, so the click is refused: the switch falls back to off, the
    // missing permission is recorded as pending, and no bounce is counted because the tool's state
    // didn't change.
    zones.onSwitch()->click();
    EXPECT_FALSE(zones.onSwitch()->isChecked());
    EXPECT_EQ(c.pendingPermission(), (PendingPermission{ToolID::zones, Permission::accessibility}));
    EXPECT_EQ(zones.bounces(), 0);
    // Asking for the permission doesn't yet provide it, so the page shows the waiting card naming
    // both the tool and what it waits for.
    c.grantAndEnable(ToolID::zones, Permission::accessibility);
    EXPECT_FALSE(zones.waitingCard()->isHidden());
    EXPECT_EQ(zones.waitingLabel()->text(),
              QStringLiteral("Zones comes on once Kettlewing has Accessibility."));
}

TEST_F(ToolPageTest, twoToolsOnOneShortcutNoteTheOneWhoseIdentifierSortsLater)
{
    Caddow& c = makeCaddow({QStringLiteral("run"), QStringLiteral("fileJournal")});
    const Shortcut same{38, 0x1900};
    // Run takes the shortcut first, yet it is the one that gets the note: "fileJournal" sorts
    // before "run", so the identifier decides and not the order of assignment.
    c.setShortcut(same, ToolID::run);
    c.setShortcut(same, ToolID::fileJournal);
    ToolPage journal(ToolID::fileJournal, c, center, table);
    ToolPage run(ToolID::run, c, center, table);
    EXPECT_TRUE(run.noteLabel()->text().endsWith(QStringLiteral(" is already used by File Journal.")))
        << run.noteLabel()->text().toStdString();
    // The page itself isn't shown, so this asks whether the note's row would be visible if the
    // page were.
    EXPECT_TRUE(run.noteLabel()->parentWidget()->isVisibleTo(&run));
    EXPECT_FALSE(journal.noteLabel()->parentWidget()->isVisibleTo(&journal));
    EXPECT_TRUE(keys->press(same));
    // Lets queued work run before the list of started tools is read. Only the tool that holds the
    // shortcut may appear in it.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::fileJournal});
}

// The recorder on a tool page: recording takes every tool key away, and every way out puts
// them back.
class ToolPageRecording : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        auto layout = std::make_shared<FakeKeyLayout>(FakeKeyLayout::usLetters());
        // X keycodes to virtual key codes: M, Escape, Backspace.
        layout->nativeCodes = {{58, 46}, {9, 53}, {22, 51}};
        // Installed before Caddow and the page are made, so both work with this layout from the
        // start.
        Platform::install<KeyLayout>(layout);
        Caddow& c = makeCaddow({QStringLiteral("screenRuler"), QStringLiteral("run")});
        c.setShortcut(Shortcut{46, 0x1900}, ToolID::screenRuler);
        c.setShortcut(Shortcut{49, 0x800}, ToolID::run);
        page = std::make_unique<ToolPage>(ToolID::screenRuler, c, center, table);
        page->show();
        page->activateWindow();
        // The recorder takes its input through a keyboard grab, which Qt allows only for visible
        // widgets, so the page must really be on screen before a test records.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        rulerKey = HotKeyCenter::toolID(ToolID::screenRuler);
        runKey = HotKeyCenter::toolID(ToolID::run);
        ASSERT_TRUE(keys->isRegistered(rulerKey));
        ASSERT_TRUE(keys->isRegistered(runKey));
    }
    void TearDown() override
    {
        // The page was built over the fixture's Caddow, key center and table, so it is destroyed
        // before the fixture takes those down.
        page.reset();
        SettingsFixture::TearDown();
    }
    // Sends the key straight to the grabbing widget, as a real press during recording would
    // arrive. The scan code is the X keycode that the fake layout translates, so it must be one of
    // the codes listed in SetUp. A failed assertion leaves only this helper, not the calling test.
    void press(int qtKey, Qt::KeyboardModifiers modifiers, quint32 scanCode)
    {
        QWidget* target = QWidget::keyboardGrabber();
        ASSERT_NE(target, nullptr) << "nobody holds the keyboard";
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, scanCode, 0, 0);
        QApplication::sendEvent(target, &event);
    }
    // Checks on the way that both tools' keys are released, so the tests below can tell that a
    // later registration was put back and not simply left in place.
    void startRecording()
    {
        page->recorder()->button()->click();
        ASSERT_TRUE(page->recorder()->isRecording());
        EXPECT_FALSE(keys->isRegistered(rulerKey));
        EXPECT_FALSE(keys->isRegistered(runKey)) << "every tool key, not only this page's";
        // A tool shortcut pressed now reaches the recorder, not the tool.
        EXPECT_FALSE(keys->press(Shortcut{46, 0x1900}));
    }

    std::unique_ptr<ToolPage> page;
    quint32 rulerKey = 0;
    quint32 runKey = 0;
};

TEST_F(ToolPageRecording, escapeKeepsTheShortcutAndPutsTheKeysBack)
{
    // Read before recording starts, to compare with afterwards. It must hold a value because it is
    // dereferenced for the key press below.
    const auto before = caddow->shortcut(ToolID::screenRuler);
    ASSERT_TRUE(before.has_value());
    startRecording();
    press(Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_FALSE(page->recorder()->isRecording());
    EXPECT_EQ(caddow->shortcut(ToolID::screenRuler), before);
    EXPECT_TRUE(keys->isRegistered(rulerKey));
    EXPECT_TRUE(keys->isRegistered(runKey));
    // Being registered isn't enough: the old shortcut must also start the tool again.
    EXPECT_TRUE(keys->press(*before));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::screenRuler});
}

TEST_F(ToolPageRecording, aNewShortcutIsStoredSavedAndRegistered)
{
    startRecording();
    // Keycode 58 becomes key code 46 through the fake layout, and Control with Alt becomes 0x1800.
    // That differs from the starting 0x1900, so an unchanged shortcut can't pass for the recorded
    // one.
    press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, 58);
    const Shortcut recorded{46, 0x1800};
    EXPECT_EQ(caddow->shortcut(ToolID::screenRuler), recorded);
    EXPECT_TRUE(
        prefs->value(QStringLiteral("tools.shortcuts")).toObject().contains(QStringLiteral("screenRuler")));
    // Compares the shortcut held under the ruler's key, since a check for registration alone would
    // also accept the old one.
    EXPECT_EQ(keys->held.at(rulerKey), recorded);
    EXPECT_TRUE(keys->isRegistered(runKey));
}

TEST_F(ToolPageRecording, deleteRemovesTheShortcutFromThePreferences)
{
    startRecording();
    // Backspace without modifiers clears the shortcut instead of being recorded as one. The
    // ruler's key then stays unregistered, while run's comes back.
    press(Qt::Key_Backspace, Qt::NoModifier, 22);
    EXPECT_FALSE(caddow->shortcut(ToolID::screenRuler).has_value());
    EXPECT_FALSE(
        prefs->value(QStringLiteral("tools.shortcuts")).toObject().contains(QStringLiteral("screenRuler")));
    EXPECT_FALSE(keys->isRegistered(rulerKey));
    EXPECT_TRUE(keys->isRegistered(runKey));
}

TEST_F(ToolPageRecording, aSecondClickOrHidingThePageAlsoPutsTheKeysBack)
{
    startRecording();
    page->recorder()->button()->click();
    EXPECT_FALSE(page->recorder()->isRecording());
    EXPECT_TRUE(keys->isRegistered(rulerKey));
    EXPECT_TRUE(keys->isRegistered(runKey));

    // Recording again on the same page also shows that the cancelled round left the recorder
    // usable.
    startRecording();
    // Hiding has to end the recording by itself; otherwise the tool keys would stay released with
    // no visible page to finish on.
    page->hide();
    EXPECT_FALSE(page->recorder()->isRecording());
    EXPECT_TRUE(keys->isRegistered(rulerKey));
    EXPECT_TRUE(keys->isRegistered(runKey));
}
} // namespace
