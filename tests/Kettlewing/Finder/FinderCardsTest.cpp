/*
 * Tests what the user sees of the Finder tools: the section and notice in the panel, the card that
 * explains the extension, and the options page for templates. The panel and card tests set a fake
 * permission probe, and a change made after the Caddow exists takes effect through
 * refreshPermissions(). The page tests work on the shared NewFromTemplate with a real folder and
 * real file events, so their fixture points it at a fresh folder and back again afterwards.
 */
#include "Kettlewing/Finder/FinderCards.h"

#include "Kettlewing/Finder/NewFromTemplate.h"
#include "Kettlewing/Finder/TemplateOptionsPage.h"
#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "KettlewingKit/Finder/Templates.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/FileOperations.h"
#include "Platform/Linux/InotifyFileEvents.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/Kettlewing/Menu/MenuFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// The panel's Finder section for the tools on and whether the extension is there.
struct SectionState {
    // Becomes the last part of the test's name, so it has to be unique and made of characters
    // gtest accepts there.
    const char* name;
    QStringList on;
    bool extension;
    bool sectionShown;
    // Whether the notice is expected. This and the rows are not compared when sectionShown is
    // false, as there is no card to look into.
    bool notice;
    QStringList rows;
};

// gtest finds this by the type's namespace and prints the name in failures; without it the struct
// would be shown as raw bytes.
void PrintTo(const SectionState& s, std::ostream* os)
{
    *os << s.name;
}

class FinderSectionTest : public MenuFixture, public ::testing::WithParamInterface<SectionState> {};

// Null when the panel has no Finder section, which is an expected outcome for some states.
SectionCard* finderSection(const MenuCards& cards)
{
    for (auto* card : cards.findChildren<SectionCard*>())
        if (card->objectName() == QStringLiteral("Finder")) return card;
    return nullptr;
}

bool noticeShows(const QWidget* card)
{
    const auto notices = card->findChildren<FinderMenuNotice*>();
    EXPECT_LE(notices.size(), 1) << "one notice, whichever Finder tools are on";
    // isHidden() asks whether the notice itself was hidden. isVisible() would be false in any
    // case, since the cards are not put on screen here.
    return !notices.isEmpty() && !notices.front()->isHidden();
}
} // namespace

TEST_P(FinderSectionTest, showsTheNoticeAndRowsForTheToolsOn)
{
    const SectionState& state = GetParam();
    // Set before the Caddow is made, so its first reading has the state and no
    // refreshPermissions() is needed.
    probe->granted[Permission::finderExtension] = state.extension;
    Caddow& c = makeCaddow(state.on);
    MenuCards cards(c, table);
    EXPECT_EQ(cards.shownSections().contains(QStringLiteral("Finder")), state.sectionShown);
    SectionCard* card = finderSection(cards);
    // Checked in both directions: a card that is missing and a card that should not be there both
    // fail.
    ASSERT_EQ(card != nullptr, state.sectionShown);
    if (!card) return;
    EXPECT_EQ(noticeShows(card), state.notice);
    QStringList rows;
    for (auto* row : card->rows())
        rows << row->text();
    EXPECT_EQ(rows, state.rows);
}

// The notice is expected when a tool that needs the extension is on and the extension is not
// there; the journal alone needs none. Rows keep an order of their own: "print", "glenrow" are
// switched on in that order, yet Rename comes first. newFromTemplate has no row, so five tools on
// give four rows.
INSTANTIATE_TEST_SUITE_P(
    States, FinderSectionTest,
    ::testing::Values(
        SectionState{"templatesAloneWithoutExtension", {"newFromTemplate"}, false, true, true, {}},
        SectionState{"templatesAloneWithExtension", {"newFromTemplate"}, true, true, false, {}},
        SectionState{"journalNeedsNoExtension", {"fileJournal"}, false, true, false, {"File Journal\u2026"}},
        SectionState{"rowsInTheirOwnOrder",
                     {"print", "glenrow"},
                     false,
                     true,
                     true,
                     {"Rename Files\u2026", "Print Files\u2026"}},
        SectionState{"everyFinderToolWithExtension",
                     {"fileLocksmith", "print", "imageResizer", "newFromTemplate", "glenrow"},
                     true,
                     true,
                     false,
                     {"Rename Files\u2026", "Resize Pictures\u2026", "What's Using a File\u2026",
                      "Print Files\u2026"}},
        SectionState{"noFinderToolNoSection", {"awake"}, false, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A suite name of its own for the tests that need the menu fixture but no table of states.
class FinderNoticeTest : public MenuFixture {};

TEST_F(FinderNoticeTest, theJournalsRowsComeBeforeTheRenameUndo)
{
    // Stand-ins for the two items; where they go is the registrations' own word.
    table[ToolID::glenrow].menuItem = [](Caddow&) { return new QLabel(QStringLiteral("undo")); };
    table[ToolID::fileJournal].menuItem = [](Caddow&) { return new QLabel(QStringLiteral("journal")); };
    Caddow& c = makeCaddow({"glenrow", "fileJournal", "print"});
    MenuCards cards(c, table);
    SectionCard* card = finderSection(cards);
    ASSERT_NE(card, nullptr);
    const QLabel *undo = nullptr, *journal = nullptr;
    // The factories keep no pointer to what they made, so the two labels are found again by their
    // text.
    for (auto* label : card->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("undo")) undo = label;
        if (label->text() == QStringLiteral("journal")) journal = label;
    }
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(journal, nullptr);
    QLayout* layout = card->contentLayout();
    int lastRow = -1;
    // The highest position of a tool row in the layout. With rows at 1 and 2, the journal has to
    // be at 3 or later and the undo at the very end.
    for (auto* row : card->rows())
        lastRow = std::max(lastRow, layout->indexOf(row));
    EXPECT_GT(layout->indexOf(journal), lastRow);
    EXPECT_EQ(layout->indexOf(undo), layout->count() - 1) << "the undo closes the card";
}

TEST_F(FinderNoticeTest, followsTheExtensionAndTheToolsAsTheyChange)
{
    probe->granted[Permission::finderExtension] = true;
    Caddow& c = makeCaddow({"glenrow", "fileJournal"});
    FinderMenuNotice notice(c);
    EXPECT_TRUE(notice.isHidden());
    // The words are already set while the notice is hidden, so it can appear without further work.
    EXPECT_EQ(notice.text()->text(), QStringLiteral("Not on the right-click menu yet"));

    // The extension goes away (its files removed): the panel says so at the next reading.
    probe->granted[Permission::finderExtension] = false;
    // Changing the fake announces nothing; this call takes the new reading and lets the notice
    // react.
    c.refreshPermissions();
    EXPECT_FALSE(notice.isHidden());

    // With only the journal left on, nothing on the menu is missed.
    c.setOn(ToolID::glenrow, false);
    // Here no refresh is needed: switching a tool reaches the notice directly.
    EXPECT_TRUE(notice.isHidden());
}

TEST_F(FinderNoticeTest, turnOnSaysWhatToDoWhereNothingOpens)
{
    // The probe opens no settings page in this part, so the button has to answer with words. The
    // extension is not granted and print needs it, hence the visible notice.
    probe->opensSettings = false;
    probe->howTo[Permission::finderExtension] = QStringLiteral("Install the extension.");
    Caddow& c = makeCaddow({"print"});
    FinderMenuNotice notice(c);
    ASSERT_FALSE(notice.isHidden());
    EXPECT_EQ(notice.turnOnButton()->text(), QStringLiteral("Turn On\u2026"));
    EXPECT_TRUE(notice.howTo()->isHidden());
    notice.turnOnButton()->click();
    // One click asks for the extension and for nothing else.
    EXPECT_EQ(probe->requested, std::vector<Permission>{Permission::finderExtension});
    EXPECT_FALSE(notice.howTo()->isHidden());
    EXPECT_EQ(notice.howTo()->text(), QStringLiteral("Install the extension."));

    // Where the desktop opened a place for it, no words are needed.
    probe->opensSettings = true;
    // The second click also has to take away the words left by the first.
    notice.turnOnButton()->click();
    EXPECT_TRUE(notice.howTo()->isHidden());
}

namespace {
struct CardState {
    ToolID tool;
    bool extension;
    const char* status;
    const char* button;
    const char* pill;
};

class ExtensionCardTest : public MenuFixture, public ::testing::WithParamInterface<CardState> {};
} // namespace

TEST_P(ExtensionCardTest, saysWhereTheToolIsAndHowToGetIt)
{
    const CardState& state = GetParam();
    probe->granted[Permission::finderExtension] = state.extension;
    // No tool is on, yet the status is complete: it depends on the extension, and says "while this
    // tool is on" for the rest.
    Caddow& c = makeCaddow({});
    FinderExtensionCard card(Catalog::info(state.tool), c);
    EXPECT_EQ(card.statusLabel()->text(), QString::fromUtf8(state.status));
    EXPECT_EQ(card.button()->text(), QString::fromUtf8(state.button));
    // Asserted, so that a missing pill ends the test before the next line dereferences it.
    ASSERT_NE(card.pill(), nullptr);
    EXPECT_EQ(card.pill()->text(), QString::fromUtf8(state.pill));
    EXPECT_TRUE(card.statusLabel()->wordWrap()) << "never cut short";
}

INSTANTIATE_TEST_SUITE_P(
    States, ExtensionCardTest,
    ::testing::Values(
        CardState{
            ToolID::imageResizer, false,
            "Turn on Kettlewing's file manager extension, and Image Resizer appears on the right-click menu.",
            "Turn On\u2026", "Not granted"},
        CardState{ToolID::imageResizer, true,
                  "Image Resizer is on the file manager's right-click menu while this tool is on.",
                  "Extensions\u2026", "Granted"},
        CardState{ToolID::print, true,
                  "Print is on the file manager's right-click menu while this tool is on.",
                  "Extensions\u2026", "Granted"},
        CardState{
            ToolID::newFromTemplate, false,
            "Turn on Kettlewing's file manager extension, and New from Template appears on the right-click "
            "menu.",
            "Turn On\u2026", "Not granted"}),
    [](const auto& info) {
        // imageResizer appears with and without the extension, so the state is added to the name;
        // gtest refuses duplicate names.
        return rawValue(info.param.tool).toStdString() + (info.param.extension ? "_on" : "_off");
    });

TEST_F(FinderNoticeTest, extensionsButtonSaysWhatIsTrueOfTheExtensionsState)
{
    probe->opensSettings = false;
    probe->howTo[Permission::finderExtension] = QStringLiteral("Install the extension.");
    Caddow& c = makeCaddow({});
    FinderExtensionCard card(Catalog::info(ToolID::print), c);
    // First state: the extension is missing and nothing can be opened, so the button shows the
    // probe's advice.
    card.button()->click();
    EXPECT_EQ(card.howTo()->text(), QStringLiteral("Install the extension."));

    probe->granted[Permission::finderExtension] = true;
    c.refreshPermissions();
    EXPECT_TRUE(card.howTo()->isHidden()) << "the old advice goes with the old state";
    ASSERT_EQ(card.button()->text(), QStringLiteral("Extensions\u2026"));
    card.button()->click();
    EXPECT_FALSE(card.howTo()->isHidden());
    EXPECT_EQ(card.howTo()->text(), FinderExtensionCard::installedWords());
    // The comparison is case-sensitive: "Install" or "Installed" would fail, a lower-case
    // "installed" would not.
    EXPECT_FALSE(card.howTo()->text().contains(QStringLiteral("Install")));
}

TEST_F(FinderNoticeTest, extensionCardChangesWhenTheExtensionArrives)
{
    Caddow& c = makeCaddow({});
    FinderExtensionCard card(Catalog::info(ToolID::glenrow), c);
    EXPECT_EQ(card.pill()->text(), QStringLiteral("Not granted"));
    probe->granted[Permission::finderExtension] = true;
    c.refreshPermissions();
    EXPECT_EQ(card.button()->text(), QStringLiteral("Extensions\u2026"));
    EXPECT_EQ(card.pill()->text(), QStringLiteral("Granted"));
    // The test runs no event loop after the refresh, so an old pill still waiting as a child of
    // the card for deleteLater() would be counted and make this 2.
    EXPECT_EQ(card.findChildren<PermissionPill*>().size(), 1) << "the old pill is gone";
    EXPECT_EQ(card.statusLabel()->text(),
              QStringLiteral("Glenrow is on the file manager's right-click menu while this tool is on."));
}

namespace {
using TestEnvironment::put;

// Gives each test its own defaults, opener and folder, but the tool under them is the one shared
// instance. What a test changes on that instance has to be put back in TearDown().
class TemplateOptionsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(defaults);
        Platform::install<DesktopOpener>(opener);
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        Platform::install<FileEvents>(std::make_shared<InotifyFileEvents>());
        folder = TestEnvironment::freshFolder("page-templates");
        // Comes after the installs, so that the tool finds this test's services when it turns to
        // the new folder.
        tool.setFolder(folder);
    }
    void TearDown() override
    {
        // Done while the services are still installed, so the next user of the shared tool does
        // not start in a test folder.
        tool.setFolder(NewFromTemplate::defaultFolder());
        Platform::reset();
    }
    // The list as drawn: a name per entry, "—" per divider line, "empty" for the empty text.
    static QStringList drawn(const TemplateOptionsPage& page)
    {
        QStringList out;
        // Children come in the order they were added, not by position on screen, so the
        // comparisons rely on the page creating its entries from top to bottom. Children with
        // other names are passed over.
        for (QObject* child : page.menuList()->children()) {
            const QString kind = child->objectName();
            if (kind == QStringLiteral("entry"))
                out << static_cast<QLabel*>(child)->text();
            else if (kind == QStringLiteral("divider"))
                out << QStringLiteral("\u2014");
            else if (kind == QStringLiteral("empty"))
                out << kind + QStringLiteral(":") + static_cast<QLabel*>(child)->text();
        }
        return out;
    }
    static QStringList builtInNames()
    {
        // Taken from the kit and not written out, so a change to the built-in templates does not
        // break the tests.
        QStringList out;
        for (const auto& t : Templates::builtIn())
            out << QString::fromStdString(t.name);
        return out;
    }

    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    NewFromTemplate& tool = NewFromTemplate::shared();
    fs::path folder;
};
} // namespace

TEST_F(TemplateOptionsPageTest, listsTheMenuAndDropsTheBuiltInsAtOnce)
{
    // The file is there before the page exists; its entry appears without the ending, as
    // "Invoice".
    put(folder / "Invoice.odt", "x");
    TemplateOptionsPage page(tool);
    page.show();
    EXPECT_TRUE(page.builtInSwitch()->isChecked()) << "built-ins are offered unless switched off";
    EXPECT_EQ(drawn(page), (QStringList{"Invoice", "\u2014"} + builtInNames())) << "read afresh when shown";

    // The list has to change on the click itself, without hiding the page. The divider goes too,
    // as it has nothing left to separate.
    page.builtInSwitch()->click();
    EXPECT_EQ(defaults->boolValue(QStringLiteral("templates.builtIn")), false);
    EXPECT_EQ(drawn(page), QStringList{"Invoice"});
    // The shortened list is stored as well, under the key that the feedback test fills to get its
    // count of templates.
    EXPECT_EQ(defaults->textList(QStringLiteral("finder.templates")), QStringList{"Invoice"});

    fs::remove(folder / "Invoice.odt");
    // This test does not call tool.start(), so it hides and shows the page to have the folder read
    // again.
    page.hide();
    page.show();
    EXPECT_EQ(drawn(page), QStringList{"empty:No templates yet."});
}

TEST_F(TemplateOptionsPageTest, drawsEveryDashAsALineNeverAsText)
{
    TemplateOptionsPage page(tool);
    // Sent by the test itself, with no files behind it and the page not shown. Both neighbouring
    // dashes are expected as lines, so the page must not merge them.
    emit tool.menuNamesChanged({"A", "-", "-", "B"});
    EXPECT_EQ(drawn(page), (QStringList{"A", "\u2014", "\u2014", "B"}));
}

TEST_F(TemplateOptionsPageTest, aTemplateDroppedInWhileShownIsListed)
{
    // With the built-ins off, the list holds nothing but what is in the folder, and starts out
    // empty.
    defaults->setBool(QStringLiteral("templates.builtIn"), false);
    // Started before the file is written, since the page is not shown again afterwards and the
    // news has to come from the folder.
    tool.start();
    TemplateOptionsPage page(tool);
    page.show();
    EXPECT_EQ(drawn(page), QStringList{"empty:No templates yet."});
    put(folder / "Letter.txt", "Dear");
    // The file event arrives through the event loop, which qWaitFor() keeps running. It returns as
    // soon as the list matches, and 5000 ms is merely the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn(page) == QStringList{"Letter"}; }, 5000))
        << drawn(page).join(',').toStdString();
}

TEST_F(TemplateOptionsPageTest, opensTheTemplatesFolder)
{
    TemplateOptionsPage page(tool);
    page.openFolderButton()->click();
    // The fake opener records the address and opens nothing. The count is asserted first because
    // front() on an empty list is undefined.
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.front(), QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}
