/*
 * Checks the journal's window, its options pane and its menu row against a real tool. Most tests
 * write a journal file first, build the tool on it, then open a view and compare its texts, rows
 * and buttons. Undo finishes later through the event loop, so tests wait for the entry's undone
 * flag before they look at the disk. The view's idea of now and the icon style are shared by the
 * whole process, so a test that changes them has to put them back.
 */
#include "Kettlewing/Journal/JournalView.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Journal/JournalOptions.h"
#include "Kettlewing/Journal/JournalTool.h"
#include "Kettlewing/Journal/JournalUndoRow.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Journal/JournalRules.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Journal/JournalFixture.h"
#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using Kind = JournalEntry::Kind;

namespace {

class JournalViewTest : public JournalFixture {
protected:
    // The override is static and its lambdas capture the test object, so it has to go before that
    // object does.
    void TearDown() override { JournalView::setNowForTesting(nullptr); }

    // An entry at a local date and time.
    JournalEntry at(const QDateTime& when, Kind kind, const fs::path& from, const fs::path& to)
    {
        // Entry dates count from another starting point than Unix time, so the offset is taken off
        // here. Tests that use the fake clock do the same.
        return JournalEntry::make(double(when.toSecsSinceEpoch()) - referenceDateOffset, kind, from.native(),
                                  to.native(), false);
    }

    // A tool whose journal file holds these entries (newest first).
    std::unique_ptr<FileJournalTool> withEntries(const std::vector<JournalEntry>& entries)
    {
        // The file has to be in the support folder before make(), so that the new tool finds these
        // entries there.
        put(support / "file-journal.json", JournalFile::encode(entries).toStdString());
        return make();
    }

    // Local time, in mid-afternoon, so an entry a minute or two earlier still falls on the same
    // day.
    const QDateTime now{QDate(2027, 1, 20), QTime(15, 0)};
};

TEST_F(JournalViewTest, groupsEntriesByDay)
{
    // The tool reads the clock and the view has its own now. Both are set to the same moment,
    // which makes the oldest entry 17 days old, inside the default 30 days.
    clock->set(double(now.toSecsSinceEpoch()));
    JournalView::setNowForTesting([this] { return now; });
    const QDate earlier(2027, 1, 3);
    auto tool =
        withEntries({at(now.addSecs(-60), Kind::moved, home / "a", home / "Desktop/a"),
                     at(now.addSecs(-120), Kind::moved, home / "b", home / "Desktop/b"),
                     at(QDateTime(QDate(2027, 1, 19), QTime(9, 0)), Kind::renamed, home / "c", home / "d"),
                     at(QDateTime(earlier, QTime(9, 0)), Kind::trashed, home / "e", home / ".Trash/e")});
    JournalView view(*tool);
    // Comparing the whole list also checks the order and that a day gets one title: the two
    // entries of today share theirs, so four entries make three sections. Days before yesterday
    // are titled with the locale's long date.
    EXPECT_EQ(view.sectionTitles(), (QStringList{QStringLiteral("Today"), QStringLiteral("Yesterday"),
                                                 QLocale().toString(earlier, QLocale::LongFormat)}));
    EXPECT_EQ(view.rows().size(), 4);
}

TEST_F(JournalViewTest, everyRowTileHasFileJournalsColourWhateverItsSymbol)
{
    // In this mode the tile colour depends on the symbol, so a row coloured by its own symbol
    // would stand out from the journal's colour.
    IconStyle rainbow;
    rainbow.mode = IconStyle::Mode::rainbow;
    IconTheme::shared().setStyle(rainbow);
    auto tool = withEntries({at(now, Kind::moved, home / "a", home / "Desktop/a"),
                             at(now, Kind::renamed, home / "c", home / "d"),
                             at(now, Kind::trashed, home / "e", home / ".Trash/e"),
                             at(now, Kind::restored, home / ".Trash/f", home / "f")});
    JournalView view(*tool);
    const QColor journal = IconTheme::shared().tileColor(Catalog::info(ToolID::fileJournal).symbol, {});
    // If two different symbols gave the same colour here, the comparisons below would prove
    // nothing.
    ASSERT_NE(journal, IconTheme::shared().tileColor(Catalog::info(ToolID::glenrow).symbol, {}));
    QStringList symbols;
    for (const ToolTile* tile : view.findChildren<ToolTile*>()) {
        // Row tiles are told apart from other tiles in the window by their side of 26.
        if (tile->side() != 26) continue;
        symbols << tile->symbol();
        EXPECT_EQ(tile->color(), journal) << tile->symbol().toStdString();
    }
    // Without this count the test would pass even if the loop had found no row tiles. The next
    // check shows that a row keeps the symbol of its kind and shares only the colour.
    EXPECT_EQ(symbols.size(), 4);
    EXPECT_TRUE(symbols.contains(JournalEntry::symbol(Kind::renamed)));
    // The theme is shared by the process, so later tests need the default style back.
    IconTheme::shared().setStyle(IconStyle());
}

TEST_F(JournalViewTest, writesTheDetailLine)
{
    // The line is built from the paths and the kind alone, so none of these files has to exist.
    // The home folder is shortened to ~.
    const std::string h = home.native();
    // A rename stays in one folder, so that folder is named once and the file names are left out.
    auto e = JournalEntry::make(0, Kind::renamed, h + "/Documents/old.txt", h + "/Documents/new.txt", false);
    EXPECT_EQ(JournalRow::detail(e, h), QStringLiteral("In ~/Documents"));
    e = JournalEntry::make(0, Kind::moved, h + "/Downloads/a", h + "/Documents/a", false);
    EXPECT_EQ(JournalRow::detail(e, h), QStringLiteral("~/Downloads  \u2192  ~/Documents"));
    // The Trash side is named in words. Its real path, /t/files here, never shows.
    e = JournalEntry::make(0, Kind::trashed, h + "/Desktop/a", "/t/files/a", false);
    EXPECT_EQ(JournalRow::detail(e, h), QStringLiteral("From ~/Desktop to the Trash"));
    e = JournalEntry::make(0, Kind::restored, "/t/files/a", h + "/Desktop/a", false);
    EXPECT_EQ(JournalRow::detail(e, h), QStringLiteral("From the Trash to ~/Desktop"));
}

TEST_F(JournalViewTest, searchesFiltersAndSaysWhenNothingShows)
{
    {
        // Gone before the next tool's file is written: its own save of an empty journal runs
        // on a pool thread, and could land on top.
        auto empty = make();
        JournalView view(*empty);
        EXPECT_EQ(view.emptyTitle(), QStringLiteral("Nothing yet"));
        EXPECT_FALSE(view.undoLatestButton()->isEnabled());
    }
    JournalView::setNowForTesting([this] { return now; });
    auto tool =
        withEntries({at(now, Kind::renamed, home / "Documents/report.txt", home / "Documents/report2.txt"),
                     at(now, Kind::moved, home / "Documents/report.pdf", home / "Desktop/report.pdf"),
                     at(now, Kind::renamed, home / "Documents/notes", home / "Documents/todo")});
    JournalView view(*tool);
    EXPECT_EQ(view.rows().size(), 3);
    // A query of spaces alone counts as no query, so the three rows stay.
    view.setQuery(QStringLiteral("   "));
    EXPECT_EQ(view.rows().size(), 3);
    // Case is ignored and both filters apply together: REPORT matches two of the three entries,
    // and the kind then drops the moved PDF, leaving one.
    view.setQuery(QStringLiteral("REPORT"));
    view.setKind(Kind::renamed);
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows()[0]->entry().to, (home / "Documents/report2.txt").native());
    view.setQuery(QStringLiteral("nowhere"));
    // The journal does hold entries, so the text differs from the one for an empty journal.
    EXPECT_EQ(view.emptyTitle(), QStringLiteral("No match"));
    // With the kind filter off, the query alone still matches nothing.
    view.setKind(std::nullopt);
    EXPECT_EQ(view.emptyTitle(), QStringLiteral("No match"));
}

TEST_F(JournalViewTest, undoesFromTheWindowAndFollowsTheTool)
{
    put(home / "Documents" / "a.txt", "mine");
    // The move is done on disk before the tool exists, so the entry below describes something that
    // can really be put back.
    fs::rename(home / "Documents" / "a.txt", home / "Desktop" / "a.txt");
    auto entry = JournalEntry::make(0, Kind::moved, (home / "Documents/a.txt").native(),
                                    (home / "Desktop/a.txt").native(), false, 0, 0);
    entry.date = clock->now() - referenceDateOffset;
    // One second older, so it comes second. Its file was never made, which leaves nothing to put
    // back.
    auto gone = JournalEntry::make(entry.date - 1, Kind::moved, (home / "x").native(),
                                   (home / "Desktop/x").native(), false);
    auto tool = withEntries({entry, gone});
    // Two windows on one tool: what is done in the first has to show in the second.
    JournalView one(*tool);
    JournalView two(*tool);
    EXPECT_EQ(one.subtitle(),
              QStringLiteral("Every move, rename and trip to the Trash in your home folder, for 30 days"));
    ASSERT_EQ(one.rows().size(), 2);
    QPushButton* undo = one.rows()[0]->undoButton();
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), QStringLiteral("Put it back where it was"));
    QPushButton* goneUndo = one.rows()[1]->undoButton();
    EXPECT_FALSE(goneUndo->isEnabled());
    EXPECT_EQ(goneUndo->toolTip(), QStringLiteral("x isn't at ~/Desktop any more."));

    QTest::mouseClick(undo, Qt::LeftButton);
    // An undone entry stays in the journal at its old index and is only marked.
    ASSERT_TRUE(waitUntil([&] { return tool->entries()[0].undone; }));
    EXPECT_EQ(read(home / "Documents" / "a.txt"), "mine");
    // The second window still has both rows, but the undone one has lost its button. The rows are
    // fetched again on every pass, and the size is checked before the index is used.
    ASSERT_TRUE(waitUntil([&] { return two.rows().size() == 2 && !two.rows()[0]->undoButton(); }));
    EXPECT_EQ(two.footerNote(), QStringLiteral("a.txt is back in ~/Documents."));
    // The newest left is gone for good: Undo Latest shows its reason and goes no further.
    EXPECT_TRUE(one.undoLatestButton()->isEnabled());
    one.undoLatestButton()->click();
    // No waiting here: the reason is in the footer as soon as click() returns.
    EXPECT_EQ(one.footerNote(), QStringLiteral("x isn't at ~/Desktop any more."));

    // The subtitle follows the tool's settings while the window is open. Being paused replaces the
    // whole sentence, and otherwise it ends with the number of days kept.
    tool->setPaused(true);
    EXPECT_EQ(one.subtitle(), QStringLiteral("Paused"));
    tool->setPaused(false);
    tool->setKeepDays(365);
    EXPECT_TRUE(one.subtitle().endsWith(QStringLiteral("365 days")));
    // Clearing also removes the note about the earlier undo, in the window that did not ask for
    // it.
    tool->clear();
    EXPECT_EQ(two.emptyTitle(), QStringLiteral("Nothing yet"));
    EXPECT_TRUE(two.footerNote().isEmpty());
}

TEST_F(JournalViewTest, ctrlZUndoesTheNewestAsSoonAsTheWindowOpens)
{
    put(home / "Documents" / "a.txt", "mine");
    fs::rename(home / "Documents" / "a.txt", home / "Desktop" / "a.txt");
    auto entry = JournalEntry::make(clock->now() - referenceDateOffset, Kind::moved,
                                    (home / "Documents/a.txt").native(), (home / "Desktop/a.txt").native(),
                                    false, 0, 0);
    auto tool = withEntries({entry});
    JournalView view(*tool);
    view.resize(780, 560);
    view.show();
    view.activateWindow();
    // Without an active window there is no focus widget, and the keys below would have nowhere to
    // go.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QWidget* keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    // Typing in the search field is the field's own to take back.
    QTest::keyClicks(keys, QStringLiteral("zz"));
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(tool->entries()[0].undone);
    // The first Ctrl+Z went to the typed text. The entry has to be undone by the third.
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tool->entries()[0].undone; })) << "Ctrl+Z did not reach Undo Latest";
    EXPECT_EQ(read(home / "Documents" / "a.txt"), "mine");
}

TEST_F(JournalViewTest, undoLatestKeepsItsOwnWidthWithoutANote)
{
    auto tool =
        withEntries({at(now, Kind::moved, home / "Documents/report.pdf", home / "Desktop/report.pdf")});
    JournalView view(*tool);
    view.resize(780, 560);
    view.show();
    // Lets the layout run, so that the widths below are the real ones.
    QApplication::processEvents();
    ASSERT_TRUE(view.footerNote().isEmpty());
    QPushButton* undo = view.undoLatestButton();
    EXPECT_LE(undo->width(), undo->sizeHint().width() + 4) << "stretched across the footer";
    // The button's right edge in the view's coordinates: in a window 780 wide it has to lie beyond
    // 740.
    EXPECT_GT(undo->mapTo(&view, QPoint(undo->width(), 0)).x(), view.width() - 40) << "at the right";
}

TEST_F(JournalViewTest, theNoMatchTextIsWhole)
{
    auto tool =
        withEntries({at(now, Kind::moved, home / "Documents/report.pdf", home / "Desktop/report.pdf")});
    JournalView view(*tool);
    view.resize(640, 420);
    view.show();
    view.setQuery(QStringLiteral("nowhere at all"));
    ASSERT_EQ(view.emptyTitle(), QStringLiteral("No match"));
    // Laying out after a text change is done through posted events, and handling one can post
    // another, so one round may not be enough.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // Joining the clipped texts and comparing with an empty string makes a failure print which
    // ones were cut.
    EXPECT_EQ(TextFit::clipped(&view).join(QStringLiteral(" | ")).toStdString(), "");
}

TEST_F(JournalViewTest, theOptionsPaneTextsAreWhole)
{
    auto tool = make();
    // Wrapping depends on the width, so a narrow and a wider pane are both tried, and a failure
    // names the width.
    for (int width : {420, 560}) {
        auto host = TextFit::hosted(new JournalOptions(*tool), width);
        EXPECT_EQ(TextFit::clipped(host.get()).join(QStringLiteral(" | ")).toStdString(), "") << width;
    }
}

// What the rules leave out beyond hidden, saving and arriving files is said where the rest is:
// the Library folder at the top of the home folder and editors' backup names.
TEST_F(JournalViewTest, theOptionsPaneSaysThatEditorsBackupNamesAreLeftOut)
{
    const JournalPlaces places = JournalPlaces::withHome("/home/ann");
    // The rules are checked first, so the pane's sentence is tested against what they really
    // ignore. If a rule changes, the test stops here and the text has to be looked at too.
    ASSERT_TRUE(JournalRules::ignored("/home/ann/Documents/draft~", places));
    ASSERT_TRUE(JournalRules::ignored("/home/ann/Documents/#draft#", places));
    ASSERT_TRUE(JournalRules::ignored("/home/ann/Library/notes.txt", places));
    auto tool = make();
    JournalOptions options(*tool);
    QString leftOut;
    // If no label starts this way, leftOut stays empty and both checks below fail.
    for (const QLabel* label : options.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Left out:"))) leftOut = label->text();
    EXPECT_TRUE(leftOut.contains(QStringLiteral("names ending in \"~\" or between two \"#\"")))
        << leftOut.toStdString();
    EXPECT_TRUE(leftOut.startsWith(QStringLiteral("Left out: your Library folder, ")))
        << leftOut.toStdString();
}

TEST_F(JournalViewTest, optionsCountKeepPauseAndClear)
{
    // Only a count of 1 takes the singular. Zero is plural.
    EXPECT_EQ(JournalOptions::countLine(0), QStringLiteral("0 changes kept on this computer."));
    EXPECT_EQ(JournalOptions::countLine(1), QStringLiteral("1 change kept on this computer."));
    EXPECT_EQ(JournalOptions::countLine(2), QStringLiteral("2 changes kept on this computer."));

    auto tool = withEntries({JournalEntry::make(clock->now() - referenceDateOffset, Kind::moved,
                                                (home / "a").native(), (home / "b").native(), false)});
    JournalOptions options(*tool);
    EXPECT_EQ(options.count(), QStringLiteral("1 change kept on this computer."));
    EXPECT_TRUE(options.clearButton()->isEnabled());
    EXPECT_TRUE(options.undoLatestButton()->isEnabled());
    EXPECT_EQ(options.keepPicker()->currentData().toInt(), 30);

    options.keepPicker()->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends the signal itself.
    Q_EMIT options.keepPicker()->activated(0);
    EXPECT_EQ(tool->keepDays(), 7);
    options.pauseToggle()->setChecked(true);
    EXPECT_TRUE(tool->paused());

    // The caller owns the box. It is clicked without being run, so no modal loop blocks the test,
    // and it is destroyed before the options because it is declared after them.
    std::unique_ptr<QMessageBox> box(options.makeClearConfirmation());
    EXPECT_EQ(box->text(), QStringLiteral("Clear the File Journal?"));
    // Clearing cannot be taken back: Return cancels, only a click on the button clears.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    QAbstractButton* clear = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Clear 1 Changes")) clear = b;
    ASSERT_TRUE(clear);
    clear->click();
    EXPECT_TRUE(tool->entries().empty());
    // The list in memory is empty at once, but the file is written on another thread. A cleared
    // journal is saved as an empty array.
    tool->flush();
    EXPECT_EQ(read(support / "file-journal.json"), "[]");
    // The open pane follows the tool: the count and both buttons change without building it again.
    EXPECT_EQ(options.count(), QStringLiteral("0 changes kept on this computer."));
    EXPECT_FALSE(options.clearButton()->isEnabled());
    EXPECT_FALSE(options.undoLatestButton()->isEnabled());
}

TEST_F(JournalViewTest, menuRowsOfferTheNewestUndo)
{
    // Platform holds its services for the whole process, so the test starts from none and installs
    // its own before the objects below are built.
    Platform::reset();
    auto prefs = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(prefs);
    Platform::install<Clock>(clock);
    Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
    Platform::install<PowerAssertion>(std::make_shared<FakePowerAssertion>());
    Platform::install<RunningApps>(std::make_shared<FakeRunningApps>());
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    // With one tool enabled, the card is expected to hold one row.
    prefs->setTextList(QStringLiteral("tools.enabled"), {QStringLiteral("fileJournal")});
    Caddow caddow(center, table);

    auto tool = make();
    tool->start();
    // The journal's own registration, its undo row on this tool instead of the shared one.
    registerFileJournal(table);
    // This has to come after registerFileJournal(), which would otherwise put its own entry back.
    table[ToolID::fileJournal].menuItem = [&](Caddow&) { return new JournalUndoRow(*tool); };
    {
        SectionCard card(QStringLiteral("Finder"), caddow, table);
        card.show();
        ASSERT_EQ(card.rows().size(), 1);
        EXPECT_EQ(card.rows().front()->text(), QStringLiteral("File Journal…"));
        auto* rows = card.findChild<JournalUndoRow*>();
        ASSERT_TRUE(rows);
        // With nothing to undo there is no inner row, and the widget hides itself so that it
        // leaves no gap.
        EXPECT_EQ(rows->undoRow(), nullptr);
        EXPECT_FALSE(rows->isVisible());
        // No such file exists, so the event carries inode 0, and the move is journaled all the
        // same. The row is there as soon as the event is delivered, without waiting.
        report(home / "Documents/a.txt", home / "Desktop/a.txt", 1);
        ASSERT_TRUE(rows->undoRow());
        EXPECT_TRUE(rows->isVisible());
        EXPECT_EQ(rows->undoRow()->text(), QStringLiteral("Undo: Moved a.txt"));
        // The event is an ordinary move. Its target in the Trash's files folder is what makes it a
        // trip to the Trash, and being newer it takes over the row.
        report(home / "Documents/c.txt", trash->homeTrashFiles() / "c.txt", 3);
        EXPECT_EQ(rows->undoRow()->text(), QStringLiteral("Undo: Put in the Trash c.txt"));

        // The item is gone, so the undo fails and says so in the toast.
        rows->undoRow()->click();
        ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
        EXPECT_EQ(toasts.back().first, QStringLiteral("Not put back"));
    }
    tool->stop();
    // Takes the fakes out again, so that later tests do not find them installed.
    Platform::reset();
}

} // namespace
