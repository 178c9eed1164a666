/*
 * Tests the journal of moves, from the file events that come in to the entries, their saved file
 * and their undo. Most tests use the fixture's fakes: events are delivered by hand, the clock is
 * advanced by hand, and the moves happen in a temporary home. An undo causes a move of its own,
 * which the tool has to expect and leave out when its events arrive, and several tests check when
 * that expectation ends. The last test runs the same road on real inotify events. Entry 0 is the
 * newest throughout.
 */
#include "Platform/Linux/InotifyFileEvents.h"
#include "tests/Kettlewing/Journal/JournalFixture.h"

#include <QTest>

using Kind = JournalEntry::Kind;

namespace {

// The fixture supplies the folders, the fakes and make(); nothing is added here beyond a name for
// the tests.
class FileJournalToolTest : public JournalFixture {};

TEST_F(FileJournalToolTest, journalsARenameAndSavesIt)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "a.txt");
    moveAndReport(home / "Documents" / "a.txt", home / "Documents" / "b.txt", 7);
    ASSERT_EQ(tool->entries().size(), 1u);
    EXPECT_EQ(tool->entries()[0].kind, Kind::renamed);
    // The inode number is what later tells the moved item from another one that took its name.
    EXPECT_EQ(tool->entries()[0].inode, inode(home / "Documents" / "b.txt"));
    EXPECT_EQ(saved(*tool), tool->entries());

    // A batch of creations only writes nothing.
    const auto writes = files->calls.size();
    FileEvents::Event created;
    created.path = home / "Documents" / "new.txt";
    created.exists = true;
    events->deliver({created});
    EXPECT_EQ(tool->entries().size(), 1u);
    EXPECT_EQ(files->calls.size(), writes);
}

TEST_F(FileJournalToolTest, pairsHalvesOfConsecutiveBatchesOnly)
{
    auto tool = make();
    tool->start();
    // A move comes as two halves, one for the old path and one for the new. The watcher may put
    // them into different batches, so an unmatched half is held over to the next one.
    auto halves = FakeFileEvents::move(home / "a", home / "Desktop" / "a", 3, false, 99);
    events->deliver({halves[0]});
    events->deliver({halves[1]});
    EXPECT_EQ(tool->entries().size(), 1u);

    halves = FakeFileEvents::move(home / "b", home / "Desktop" / "b", 4, false, 98);
    events->deliver({halves[0]});
    // Even an empty batch uses up the wait. The second half then finds no partner, and the count
    // stays at the one entry from before.
    events->deliver({});
    events->deliver({halves[1]});
    EXPECT_EQ(tool->entries().size(), 1u);
}

TEST_F(FileJournalToolTest, dropsBatchesWhilePaused)
{
    auto tool = make();
    tool->start();
    tool->setPaused(true);
    EXPECT_EQ(defaults->boolValue(QStringLiteral("journal.paused")), true);
    // What happens during a pause is lost for good, not put off: after the pause just the move
    // from c to d shows up.
    events->deliver(FakeFileEvents::move(home / "a", home / "b", 1, false, 5));
    EXPECT_TRUE(tool->entries().empty());
    tool->setPaused(false);
    events->deliver(FakeFileEvents::move(home / "c", home / "d", 2, false, 6));
    EXPECT_EQ(tool->entries().size(), 1u);
}

TEST_F(FileJournalToolTest, undoPutsBackAndIgnoresItsOwnMove)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "report.pdf", "mine");
    moveAndReport(home / "Documents" / "report.pdf", home / "Desktop" / "report.pdf", 11);
    ASSERT_EQ(tool->entries().size(), 1u);

    // undo() gives nothing back on success and the message to show on failure.
    EXPECT_EQ(tool->undo(tool->entries()[0]), std::nullopt);
    EXPECT_EQ(read(home / "Documents" / "report.pdf"), "mine");
    EXPECT_TRUE(tool->entries()[0].undone);
    EXPECT_EQ(tool->note(), QStringLiteral("report.pdf is back in ~/Documents."));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], std::make_pair(QStringLiteral("Put back"), QStringLiteral("report.pdf")));
    EXPECT_TRUE(saved(*tool)->at(0).undone);

    // The events of the undo arrive afterwards, as they would from a watcher. They match the move
    // the tool expects, so no second entry appears.
    report(home / "Desktop" / "report.pdf", home / "Documents" / "report.pdf", 12);
    EXPECT_EQ(tool->entries().size(), 1u);
    EXPECT_EQ(tool->undo(tool->entries()[0]), QStringLiteral("This was undone already."));
}

TEST_F(FileJournalToolTest, undoTakesAFreeNameBesideATakenOne)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "report.pdf", "mine");
    moveAndReport(home / "Documents" / "report.pdf", home / "Desktop" / "report.pdf", 11);
    // Another file takes the old name before the undo, which must neither overwrite it nor give
    // up: " (restored)" goes in before the extension.
    put(home / "Documents" / "report.pdf", "theirs");
    EXPECT_EQ(tool->undo(tool->entries()[0]), std::nullopt);
    EXPECT_EQ(read(home / "Documents" / "report.pdf"), "theirs");
    EXPECT_EQ(read(home / "Documents" / "report (restored).pdf"), "mine");
    EXPECT_EQ(tool->note(), QStringLiteral("report (restored).pdf is back in ~/Documents."));
    EXPECT_EQ(toasts.back().second, QStringLiteral("report (restored).pdf"));
}

TEST_F(FileJournalToolTest, undoRefusesAReplacedItemAndAPlantedLink)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "a.txt", "mine");
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 1);
    // Another file now has the recorded name.
    fs::rename(home / "Desktop" / "a.txt", home / "Desktop" / "kept.txt");
    put(home / "Desktop" / "a.txt", "impostor");
    auto message = tool->undo(tool->entries()[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("Couldn't put it back: a.txt was replaced by another item."));
    EXPECT_EQ(tool->note(), *message);
    EXPECT_FALSE(fs::exists(home / "Documents" / "a.txt"));
    // A refused undo leaves the entry open, so it can be tried again.
    EXPECT_FALSE(tool->entries()[0].undone);

    // The folder it came from became a link to somewhere else.
    const fs::path elsewhere = TestEnvironment::freshFolder("elsewhere");
    // In place before the move is reported, so the recorded item is the real one and the undo gets
    // as far as the folder it has to go back to.
    put(home / "Desktop" / "b.txt", "second");
    fs::create_directories(home / "Projects");
    put(home / "Projects" / "b.txt", "x");
    fs::remove(home / "Projects" / "b.txt");
    report(home / "Projects" / "b.txt", home / "Desktop" / "b.txt", 2);
    fs::remove(home / "Projects");
    // Following this link would put the file into a folder the user never moved it from. The
    // checks below want that folder empty and b.txt still on the Desktop.
    fs::create_directory_symlink(elsewhere, home / "Projects");
    message = tool->undo(tool->entries()[0]);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith(QStringLiteral("Couldn't put it back: "))) << message->toStdString();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::exists(home / "Desktop" / "b.txt"));
}

TEST_F(FileJournalToolTest, failedUndoForgetsItsExpectedMove)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "a.txt");
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 1);
    // Makes the first move fail, after the tool has already noted that it expects one.
    files->failCall(FaultyFileOperations::Op::move, 1);
    EXPECT_EQ(tool->undo(tool->entries()[0]), QStringLiteral("Couldn't put it back: Injected failure."));
    // Ends the injected failure before the file is moved for real.
    files->fault = nullptr;
    // The user then makes that very move: it is journalled.
    moveAndReport(home / "Desktop" / "a.txt", home / "Documents" / "a.txt", 2);
    // The original move and the user's own. Had the failed undo left its expectation behind, the
    // second would have been taken for the undo's move and dropped.
    EXPECT_EQ(tool->entries().size(), 2u);
}

TEST_F(FileJournalToolTest, expectedMovesExpire)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "a.txt");
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 1);
    ASSERT_EQ(tool->undo(tool->entries()[0]), std::nullopt);
    // One second past the limit, on the fake clock, so the test doesn't wait.
    clock->advance(FileJournalTool::expectedSeconds + 1);
    // The events of the undo never came; a move of the user's much later is journalled.
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 2);
    moveAndReport(home / "Desktop" / "a.txt", home / "Documents" / "a.txt", 3);
    // The third move takes the same way as the undo did, from Desktop to Documents. It would be
    // swallowed if the expectation had not run out, leaving two entries.
    EXPECT_EQ(tool->entries().size(), 3u);
}

TEST_F(FileJournalToolTest, undoOfTrashAndRestoreKeepsTheTrashRecordInStep)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "report.pdf", "mine");
    const auto trashed = trash->moveToTrash(home / "Documents" / "report.pdf");
    ASSERT_TRUE(trashed.ok()) << trashed.error;
    report(home / "Documents" / "report.pdf", trashed.trashed, 5);
    ASSERT_EQ(tool->entries().size(), 1u);
    EXPECT_EQ(tool->entries()[0].kind, Kind::trashed);
    // The Trash keeps a record for each item in an "info" folder beside "files", under the item's
    // name there plus ".trashinfo".
    const fs::path info =
        trash->homeTrashFiles().parent_path() / "info" / (trashed.trashed.filename().string() + ".trashinfo");
    ASSERT_TRUE(fs::exists(info));

    EXPECT_EQ(tool->undo(tool->entries()[0]), std::nullopt);
    EXPECT_EQ(read(home / "Documents" / "report.pdf"), "mine");
    // A record left behind would list an item that is no longer in the Trash.
    EXPECT_FALSE(fs::exists(info));

    // Taken out of the Trash by the user, then undone: back in the Trash with a record.
    const auto again = trash->moveToTrash(home / "Documents" / "report.pdf");
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(trash->putBack(again.trashed, home / "Desktop" / "report.pdf"), "");
    report(again.trashed, home / "Desktop" / "report.pdf", 6);
    ASSERT_EQ(tool->entries()[0].kind, Kind::restored);
    EXPECT_EQ(tool->undo(tool->entries()[0]), std::nullopt);
    EXPECT_FALSE(fs::exists(home / "Desktop" / "report.pdf"));
    EXPECT_TRUE(tool->note().endsWith(QStringLiteral(" is back in the Trash.")))
        << tool->note().toStdString();
    // The item may get another name in the Trash this time, so the records are searched for the
    // path it was taken from instead of one being opened by name.
    bool recorded = false;
    for (const auto& f : fs::directory_iterator(trash->homeTrashFiles().parent_path() / "info"))
        recorded |= read(f.path()).find("Desktop/report.pdf") != std::string::npos;
    EXPECT_TRUE(recorded);
}

TEST_F(FileJournalToolTest, undoLatestSkipsUndoneAndSaysWhenNothingIsLeft)
{
    auto tool = make();
    tool->start();
    tool->undoLatest();
    EXPECT_EQ(tool->note(), QStringLiteral("Nothing to undo."));
    put(home / "Documents" / "a.txt");
    put(home / "Documents" / "b.txt");
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 1);
    moveAndReport(home / "Documents" / "b.txt", home / "Desktop" / "b.txt", 2);
    // Takes b first, as the newest, then a. The third call finds both undone and changes nothing
    // but the note.
    tool->undoLatest();
    EXPECT_TRUE(fs::exists(home / "Documents" / "b.txt"));
    tool->undoLatest();
    EXPECT_TRUE(fs::exists(home / "Documents" / "a.txt"));
    tool->undoLatest();
    EXPECT_EQ(tool->note(), QStringLiteral("Nothing to undo."));
    EXPECT_FALSE(tool->hasUndoable());
}

TEST_F(FileJournalToolTest, undoFromOutsideTheWindowSaysWhenItFails)
{
    auto tool = make();
    tool->start();
    // The file is never created. The journal trusts the events when it records a move and looks at
    // the disk when it undoes one.
    report(home / "Documents" / "gone.txt", home / "Desktop" / "gone.txt", 1);
    // Used where the journal's window may not be open, so the failure goes into a toast and not
    // just into the note.
    tool->undoLatestAndTell();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, QStringLiteral("Not put back"));
    EXPECT_EQ(toasts[0].second, QStringLiteral("gone.txt isn't at ~/Desktop any more."));
}

TEST_F(FileJournalToolTest, keepPeriodIsReadAsStoredAndPrunesAtOnce)
{
    struct Case {
        QJsonValue stored;
        int keepDays;
    };
    // A missing value, a text and a fraction fall back to 30 days. Whole numbers are taken as they
    // stand, even zero and negative ones, and 1e12 is cut down to the largest int, where a plain
    // conversion would overflow.
    for (const Case& c :
         {Case{QJsonValue(), 30}, Case{QStringLiteral("abc"), 30}, Case{2.5, 30}, Case{0, 0}, Case{-5, -5},
          Case{90, 90}, Case{5000, 5000}, Case{1e12, std::numeric_limits<int>::max()}}) {
        defaults->setValue(QStringLiteral("journal.keepDays"), c.stored);
        EXPECT_EQ(make()->keepDays(), c.keepDays) << c.stored.toVariant().toString().toStdString();
    }
    // Back to the default of 30 days, so the two entries made ten days apart both stay at first.
    defaults->remove(QStringLiteral("journal.keepDays"));

    auto tool = make();
    tool->start();
    report(home / "a", home / "b", 1);
    clock->advance(10 * 86400.0);
    report(home / "c", home / "d", 2);
    ASSERT_EQ(tool->entries().size(), 2u);
    // The older entry is ten days old and the limit is now seven, so it goes at once, from the
    // list and from the saved file, without waiting for the next move.
    tool->setKeepDays(7);
    EXPECT_EQ(defaults->integer(QStringLiteral("journal.keepDays")), 7);
    ASSERT_EQ(tool->entries().size(), 1u);
    EXPECT_EQ(saved(*tool)->size(), 1u);
    tool->setKeepDays(0);
    // The setter allows no less than one day, unlike the stored value, where a zero is read as
    // zero. The remaining entry has no age yet on the fake clock and stays.
    EXPECT_EQ(tool->keepDays(), 1);
    EXPECT_EQ(tool->entries().size(), 1u);
}

TEST_F(FileJournalToolTest, keepsAnUnreadableJournalAside)
{
    const fs::path file = support / "file-journal.json";
    // Well-formed JSON, but an entry without its other fields. The journal counts as unreadable as
    // a whole.
    put(file, R"([{"id":"x"}])");
    QStringList notices;
    auto withNotice = [&] {
        FileJournalTool::Services s = services();
        // The notices go into the test's own list, which outlives both tools made here.
        s.notice = [&](const QString& title, const QString& text) {
            notices << title + QStringLiteral(": ") + text;
        };
        return std::make_unique<FileJournalTool>(s);
    };
    auto tool = withNotice();
    EXPECT_TRUE(tool->entries().empty());
    EXPECT_TRUE(tool->note().contains(QStringLiteral("couldn't be read"))) << tool->note().toStdString();
    // Said once in the app, not only in the journal's window.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(
        notices[0].startsWith(QStringLiteral("File Journal: The journal file couldn't be read. It was "
                                             "kept as file-journal.json.damaged-")))
        << notices[0].toStdString();
    // Writes the empty journal now, so that the file can be checked next to the one kept aside.
    tool->flush();
    bool kept = false;
    // rfind() with position 0 tests for the start of the name. The copy must also hold the old
    // bytes unchanged, so that nothing of the journal is lost.
    for (const auto& f : fs::directory_iterator(support))
        kept |= f.path().filename().string().rfind("file-journal.json.damaged-", 0) == 0 &&
                read(f.path()) == R"([{"id":"x"}])";
    EXPECT_TRUE(kept);
    EXPECT_EQ(read(file), "[]");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The journal tells which files the user moved, so the owner alone may read it or list its
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(support.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    tool.reset();
    // The first tool is gone and the file now holds a valid empty journal, so this start finds
    // nothing wrong.
    withNotice();
    EXPECT_EQ(notices.size(), 1) << "the next start has nothing to say";
}

// A FIFO or a link where the journal should be is never opened to be read (a FIFO would hold
// the start until something writes to it): it is kept aside as a damaged journal would be, and
// the target of a link is left as it was.
TEST_F(FileJournalToolTest, neverReadsAFifoOrALinkInPlaceOfTheJournal)
{
    const fs::path file = support / "file-journal.json";
    const fs::path elsewhere = home / "elsewhere.json";
    // A valid journal, so a tool that followed the link would load it without complaint and the
    // check of the note would catch it.
    put(elsewhere, "[]");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        // Clears what the round before left, so that each round starts with nothing but its own
        // FIFO or link. A link is removed itself, not its target.
        for (const auto& f : fs::directory_iterator(support))
            fs::remove(f.path());
        // Nothing ever writes to this FIFO: an ordinary open for reading would block here for
        // good.
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink(elsewhere, file);
        auto tool = make();
        EXPECT_TRUE(tool->entries().empty());
        EXPECT_TRUE(tool->note().contains(QStringLiteral("It was kept as file-journal.json.damaged-")))
            << tool->note().toStdString();
        int aside = 0;
        for (const auto& f : fs::directory_iterator(support))
            aside += f.path().filename().string().rfind("file-journal.json.damaged-", 0) == 0 &&
                     f.symlink_status().type() == (fifo ? fs::file_type::fifo : fs::file_type::symlink);
        EXPECT_EQ(aside, 1);
        EXPECT_EQ(read(elsewhere), "[]");
    }
}

TEST_F(FileJournalToolTest, readsTheJournalBackAfterARestart)
{
    {
        // The block ends the first tool before the second reads the file. No flush is asked for:
        // the entry must be on disk by the time the tool is gone.
        auto tool = make();
        tool->start();
        report(home / "a", home / "b", 1);
    }
    auto again = make();
    ASSERT_EQ(again->entries().size(), 1u);
    EXPECT_EQ(again->entries()[0].to, (home / "b").native());
}

TEST_F(FileJournalToolTest, startsOnceAndTellsWhatItCannotWatch)
{
    auto tool = make();
    tool->start();
    // A second start while the watch runs does nothing, or each event would be handled twice.
    tool->start();
    EXPECT_EQ(events->started, 1);
    EXPECT_TRUE(tool->isWatching());
    // Hidden folders are not walked into; the Trash is a root of its own.
    EXPECT_TRUE(events->options.skipFolder(home / ".cache"));
    EXPECT_TRUE(events->options.skipFolder(home / "Library"));
    EXPECT_FALSE(events->options.skipFolder(home / "Documents"));
    ASSERT_EQ(events->options.roots.size(), 2u);
    EXPECT_EQ(events->options.roots[1], trash->homeTrashFiles());

    // The note follows the latest status. The reached limit shows although 12 folders are
    // unreadable too; then a single unreadable folder is given by its path, and an overflow says
    // that moves may be missing.
    FileEvents::Status status;
    status.ready = true;
    status.limitReached = true;
    status.unreadable = 12;
    events->report(status);
    EXPECT_TRUE(tool->note().contains(QStringLiteral("limit of watched folders")))
        << tool->note().toStdString();
    status.limitReached = false;
    status.unreadable = 1;
    status.firstUnreadable = home / "Private";
    events->report(status);
    EXPECT_EQ(
        tool->note(),
        QStringLiteral("Kettlewing can't read a folder (~/Private), so changes in it aren't journalled."));
    status.unreadable = 0;
    status.overflows = 1;
    events->report(status);
    EXPECT_TRUE(tool->note().contains(QStringLiteral("missing"))) << tool->note().toStdString();

    tool->stop();
    // After a stop the watcher has no one left to deliver to, and a later start has to set it up
    // afresh.
    EXPECT_FALSE(events->deliver({}));
    tool->start();
    EXPECT_EQ(events->started, 2);

    auto refused = std::make_shared<FakeFileEvents>();
    refused->failing = true;
    auto other = make(refused);
    other->start();
    EXPECT_EQ(other->note(), QStringLiteral("The system didn't start the file watcher."));
    EXPECT_FALSE(other->isWatching());
}

TEST_F(FileJournalToolTest, revealsTheItemWhereItIsNow)
{
    auto tool = make();
    tool->start();
    put(home / "Documents" / "a.txt");
    moveAndReport(home / "Documents" / "a.txt", home / "Desktop" / "a.txt", 1);
    tool->reveal(tool->entries()[0]);
    ASSERT_EQ(opener->opened.size(), 1);
    // The folder is opened, not the file, and it is the one the item was moved to.
    EXPECT_EQ(opener->opened[0].toLocalFile().toStdString(), (home / "Desktop").native());
    // With nothing to show it in, the journal says so.
    opener->succeeds = false;
    tool->reveal(tool->entries()[0]);
    EXPECT_EQ(tool->note(), QStringLiteral("No file manager could show a.txt. It is in ~/Desktop."));
    // With the item gone the opener isn't what fails, so the note has to be a different one.
    fs::remove(home / "Desktop" / "a.txt");
    tool->reveal(tool->entries()[0]);
    EXPECT_EQ(tool->note(), QStringLiteral("a.txt isn't there any more."));
}

TEST_F(FileJournalToolTest, clearingEmptiesTheFileAndTheNote)
{
    auto tool = make();
    tool->start();
    report(home / "a", home / "b", 1);
    // Nothing exists at the reported path, so this undo fails and leaves a note for clear() to
    // remove.
    tool->undoLatest();
    EXPECT_FALSE(tool->note().isEmpty());
    tool->clear();
    EXPECT_TRUE(tool->entries().empty());
    EXPECT_TRUE(tool->note().isEmpty());
    tool->flush();
    EXPECT_EQ(read(support / "file-journal.json"), "[]");
}

// The whole road on the real inotify backend: the user's moves, renames and trips to the Trash
// show as entries and undo; creations and deletions add nothing.
TEST_F(FileJournalToolTest, journalsRealChangesInATemporaryHome)
{
    // The real watcher replaces the fake one, so from here on entries appear after a delay and
    // each step waits for its count.
    auto tool = make(std::make_shared<InotifyFileEvents>());
    tool->start();
    ASSERT_TRUE(tool->isWatching());
    // The folders are walked on the watch's own thread; a rename comes through once it's done.
    put(home / "Documents" / "probe0");
    int probe = 0;
    // A rename made before the folder is watched goes unseen, so the probe is renamed again and
    // again until one shows. The list is checked before each rename, so "probe" ends as the number
    // in the file's last name.
    ASSERT_TRUE(waitUntil([&] {
        if (!tool->entries().empty()) return true;
        QTest::qWait(50);
        fs::rename(home / "Documents" / ("probe" + std::to_string(probe)),
                   home / "Documents" / ("probe" + std::to_string(probe + 1)));
        ++probe;
        return false;
    }));
    // Renames still on their way when the first one showed come through in order: the last
    // one is the newest entry once they all have.
    const auto lastProbe = (home / "Documents" / ("probe" + std::to_string(probe))).native();
    ASSERT_TRUE(waitUntil([&] { return tool->entries()[0].to == lastProbe; }));
    // Several probe renames may have been journalled, so the later counts start from here and not
    // from a fixed number. Taken any earlier, a late probe would be counted as one of the moves
    // below.
    const size_t base = tool->entries().size();

    put(home / "Documents" / "a.txt", "a");
    put(home / "Desktop" / "scratch.txt");
    fs::remove(home / "Desktop" / "scratch.txt");
    // Another process makes this move, as a user would. The quotes keep a path with spaces in one
    // piece.
    ASSERT_EQ(std::system(("mv '" + (home / "Documents" / "a.txt").string() + "' '" +
                           (home / "Desktop").string() + "/'")
                              .c_str()),
              0);
    // One more entry and no other: creating and deleting scratch.txt came before this move and
    // added nothing.
    ASSERT_TRUE(waitUntil([&] { return tool->entries().size() == base + 1; }));
    EXPECT_EQ(tool->entries()[0].kind, Kind::moved);

    fs::rename(home / "Desktop" / "a.txt", home / "Desktop" / "b.txt");
    ASSERT_TRUE(waitUntil([&] { return tool->entries().size() == base + 2; }));
    EXPECT_EQ(tool->entries()[0].kind, Kind::renamed);

    const auto trashed = trash->moveToTrash(home / "Desktop" / "b.txt");
    ASSERT_TRUE(trashed.ok());
    ASSERT_TRUE(waitUntil([&] { return tool->entries().size() == base + 3; }));
    EXPECT_EQ(tool->entries()[0].kind, Kind::trashed);
    EXPECT_EQ(tool->entries()[0].to, trashed.trashed.native());

    // Undo each, newest first: the file ends where it began, and no undo adds an entry.
    for (int i = 0; i < 3; ++i) {
        // Takes back the trip to the Trash, then the rename, then the move, each starting from
        // where the one before left the file.
        tool->undoLatest();
        ASSERT_TRUE(tool->note().contains(QStringLiteral("is back in"))) << tool->note().toStdString();
    }
    EXPECT_EQ(read(home / "Documents" / "a.txt"), "a");
    // Give the undo's own events time to arrive; they must add nothing.
    put(home / "Desktop" / "marker");
    // A move of the user's own marks the end of the wait: its events come after those of the three
    // undos. If the count is then four above the base, the three undone moves and this one, the
    // undos added none.
    fs::rename(home / "Desktop" / "marker", home / "Desktop" / "marker2");
    ASSERT_TRUE(waitUntil([&] { return tool->entries().size() == base + 4; }));
    EXPECT_EQ(tool->entries()[0].to, (home / "Desktop" / "marker2").native());
    // Ends the watch while the folders and the fixture it reports to still exist.
    tool->stop();
}

} // namespace
