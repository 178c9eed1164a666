/*
 * Drives a StageTape against tape folders that each case lays down through a Rig, whose recorders,
 * movie reader, writer, opener and trash the case steers and inspects. The store reads the tapes
 * folder when it is built, so files meant to be found then must be written first; later ones show
 * after a reload. Recordings and exports finish after the call that began them: a case answers the
 * recorder's start and stop by hand, or waits for exporting() to empty. Checks cover both what the
 * store reports and what is left on disk.
 */
#include "Kettlewing/Tape/TapePlayer.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"

#include <QWidget>
#include <sys/stat.h>

using namespace tape;

namespace {
// Keeps the order of store.tapes(), so comparing the result with a list checks the sorting as well
// as which tapes are there.
QStringList names(const StageTape& store)
{
    QStringList list;
    for (const TapeInfo& info : store.tapes())
        list << info.name;
    return list;
}
} // namespace

// The three good tapes are put in an order that is neither by date nor by name, forwards or
// backwards, so the expected list can come from sorting by date alone.
TEST(TapeStore, listsReadableTapesNewestFirst)
{
    Rig rig;
    rig.put("January", utc(2026, 1, 1));
    rig.put("March", utc(2026, 3, 1));
    rig.put("February", utc(2026, 2, 1));

    // Not tapes: no description, one that doesn't read, one that lacks a key, one in another's folder.
    write(rig.tapes / "EMPTY" / "movie.mov", "x");
    // The folder has a proper id for a name here, so the unreadable JSON is the one reason left to
    // pass it over.
    write(rig.folder(QUuid::createUuid()) / "tape.json", "{not json");
    // Dated after March, like the two below: if one of these were accepted, it would show at the
    // head of the list.
    QJsonObject lacking = TapeInfo(QUuid::createUuid(), "Lacking", utc(2026, 4, 1), 1, {}).toJson();
    lacking.remove("current");
    write(rig.folder(QUuid::createUuid()) / "tape.json", QJsonDocument(lacking).toJson());
    const TapeInfo moved(QUuid::createUuid(), "Moved", utc(2026, 5, 1), 1, {});
    // The description itself is sound, but the id inside it differs from the id that names its
    // folder.
    write(rig.folder(QUuid::createUuid()) / "tape.json", moved.encoded());
    // The id in lower case names another folder than the one the store would write.
    const TapeInfo lower(QUuid::createUuid(), "Lower", utc(2026, 5, 1), 1, {});
    write(rig.tapes / lower.id.toString(QUuid::WithoutBraces).toLower().toStdString() / "tape.json",
          lower.encoded());

    StageTape store(rig.services());
    EXPECT_EQ(names(store), (QStringList{"March", "February", "January"}));
}

// What stands where a tape's files should be but is no regular file of its own is never opened to
// be read: a FIFO would hold the start, a link would list another file as a tape. Such tapes are
// left out and the others still listed.
TEST(TapeStore, leavesOutTapesWhoseFilesAreFifosOrLinks)
{
    Rig rig;
    rig.put("Readable", utc(2026, 1, 1));
    // The link's target is a complete description with the matching id, so being a link is all
    // that keeps this tape out.
    const TapeInfo linked(QUuid::createUuid(), "Linked", utc(2026, 2, 1), 1, {});
    write(rig.tapes.parent_path() / "elsewhere.json", linked.encoded());
    fs::create_directories(rig.folder(linked.id));
    fs::create_symlink(rig.tapes.parent_path() / "elsewhere.json", rig.folder(linked.id) / "tape.json");
    const QUuid described = QUuid::createUuid();
    fs::create_directories(rig.folder(described));
    // Opening a FIFO to read waits until someone opens it to write, and nobody does here. A store
    // that opened it would hang in its constructor instead of failing an expectation.
    ASSERT_EQ(::mkfifo((rig.folder(described) / "tape.json").c_str(), 0600), 0);
    const QUuid unfinished = QUuid::createUuid();
    fs::create_directories(rig.folder(unfinished));
    ASSERT_EQ(::mkfifo((rig.folder(unfinished) / "unfinished.json").c_str(), 0600), 0);
    const TapeInfo track = rig.put("Track", utc(2026, 3, 1));
    // Whatever stands at the path has to go first, since mkfifo fails with EEXIST where a file
    // already exists.
    fs::remove(rig.folder(track.id) / TapeInfo::trackFile(track.current).toStdString());
    ASSERT_EQ(
        ::mkfifo((rig.folder(track.id) / TapeInfo::trackFile(track.current).toStdString()).c_str(), 0600), 0);

    StageTape store(rig.services());
    // "Track" stays in the list because its description is a regular file; a bad track file costs
    // the tape its marks, not its place.
    EXPECT_EQ(names(store), (QStringList{"Track", "Readable"}));
    EXPECT_TRUE(store.track(track, std::nullopt).events.empty()) << "a FIFO for a track reads as empty";
    // The folder with the FIFO for unfinished.json must not pass for a recording that holds
    // nothing, which would be sent to the Trash.
    EXPECT_TRUE(rig.trash->trashed.empty()) << "nothing is recovered from a FIFO";
}

// The cases run in sequence on one tape, so their order matters: the three blank names expect
// "Lesson" because nothing has renamed it yet. A name counts as blank when it has nothing but
// white space, yet a name that is kept is not trimmed: "  Algebra " is stored with its spaces.
TEST(TapeStore, renameKeepsOldNameWhenBlankAndReloadsAtOnce)
{
    Rig rig;
    const TapeInfo info = rig.put("Lesson", utc(2026, 1, 1));
    StageTape store(rig.services());
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {{"   ", "Lesson"},
                          {"\t \t", "Lesson"},
                          {"", "Lesson"},
                          {"  Algebra ", "  Algebra "},
                          {"Geometry", "Geometry"}};
    for (const Case& c : cases) {
        // Taken from the store anew in each round, so that the rename starts from the description
        // as last stored.
        store.rename(store.tapes().at(0), c.typed);
        EXPECT_EQ(names(store), QStringList{c.stored}) << c.typed;
        // The file is read apart from the store, to show that the name reached the disk and not
        // just the list in memory.
        EXPECT_EQ(TapeInfo::decoded(read(rig.folder(info.id) / "tape.json"))->name, c.stored) << c.typed;
    }
}

TEST(TapeStore, deleteTrashesTheFolderAndSavingATrackDoesNotReload)
{
    Rig rig;
    const TapeInfo a = rig.put("A", utc(2026, 1, 1));
    const TapeInfo b = rig.put("B", utc(2026, 2, 1));
    StageTape store(rig.services());

    // Written behind the store's back as a probe: "Later" can't appear in the list until the store
    // reads the folder again. It is missing after save() and present after remove(), which tells
    // the two apart.
    const TapeInfo later = rig.put("Later", utc(2026, 3, 1));
    TapeTrack track;
    // One chapter makes the track differ from an empty one, which is also what an unreadable file
    // would give.
    track.addChapter(1);
    store.save(track, a, 1);
    EXPECT_EQ(names(store), (QStringList{"B", "A"}));
    EXPECT_EQ(store.track(a), track);

    store.remove(b);
    ASSERT_EQ(rig.trash->trashed.size(), 1u);
    EXPECT_EQ(rig.trash->trashed[0], rig.folder(b.id));
    EXPECT_EQ(names(store), (QStringList{"Later", "A"}));
}

// An empty track stands for both a missing file and a damaged one, so a caller of track() can't
// tell these apart by the result.
TEST(TapeStore, tracksThatCannotBeReadAreEmpty)
{
    Rig rig;
    TapeInfo info = rig.put("A", utc(2026, 1, 1));
    StageTape store(rig.services());
    EXPECT_EQ(store.track(info), TapeTrack());
    // Valid JSON, but its event has a time and nothing else. One such event empties the whole
    // track.
    write(rig.folder(info.id) / "track-1.json", R"({"chapters":[],"events":[{"t":1}]})");
    EXPECT_EQ(store.track(info), TapeTrack());

    TapeTrack two;
    two.append(TapeEvent::clear(3));
    // Version 2 goes to a file of its own, so the damaged track-1.json doesn't get in its way.
    store.save(two, info, 2);
    EXPECT_EQ(store.track(info, 2), two);
    // Changed in this copy alone. Without a version argument, track() goes by the `current` of the
    // description it is given.
    info.current = 2;
    EXPECT_EQ(store.track(info), two);
}

TEST(TapeStore, recoversWhatAnInterruptedRecordingLeft)
{
    Rig rig;
    // A playable movie: listed, as long as the movie.
    const TapeInfo playable(QUuid::createUuid(), "Lesson, interrupted", utc(2026, 1, 1), 0,
                            QRectF(0, 0, 800, 600));
    write(rig.folder(playable.id) / "unfinished.json", playable.encoded());
    write(rig.folder(playable.id) / "track-1.json", TapeTrack().encoded());
    // No movie.mov is written for this tape; the rig's reader answers for the path instead.
    // movie(45) reads as 1.5 seconds, that is 30 to the second.
    rig.reader->movies[rig.folder(playable.id) / "movie.mov"] = movie(45);
    // Nothing playable: to the Trash.
    const TapeInfo empty(QUuid::createUuid(), "Empty", utc(2026, 1, 2), 0, {});
    write(rig.folder(empty.id) / "unfinished.json", empty.encoded());
    write(rig.folder(empty.id) / "movie.mov", "");
    // Another tape's description in this folder: left alone.
    const TapeInfo stranger(QUuid::createUuid(), "Stranger", utc(2026, 1, 3), 0, {});
    const fs::path strangerFolder = rig.folder(QUuid::createUuid());
    write(strangerFolder / "unfinished.json", stranger.encoded());
    // A finished tape keeps its description.
    const TapeInfo done = rig.put("Done", utc(2025, 1, 1));
    // Both descriptions stand in one folder. The name "Old" would turn up in the list if the
    // unfinished one won.
    write(rig.folder(done.id) / "unfinished.json",
          TapeInfo(done.id, "Old", utc(2025, 1, 1), 0, {}).encoded());

    StageTape store(rig.services());
    EXPECT_EQ(names(store), (QStringList{"Lesson, interrupted", "Done"}));
    const TapeInfo recovered = store.tapes().at(0);
    // The unfinished description says 0, so the 1.5 must have come from the movie.
    EXPECT_DOUBLE_EQ(recovered.duration, 1.5);
    EXPECT_EQ(recovered.displayFrame, QRectF(0, 0, 800, 600));
    // Once recovered, the tape has to lose this file, or a later start would take it for a
    // recording cut short.
    EXPECT_FALSE(fs::exists(rig.folder(playable.id) / "unfinished.json"));
    // Comparing the whole list also shows that neither the stranger's folder nor the finished
    // tape's was trashed.
    EXPECT_EQ(rig.trash->trashed, std::vector<fs::path>{rig.folder(empty.id)});
    EXPECT_TRUE(fs::exists(strangerFolder / "unfinished.json"));
}

// Nothing of a tape whose movie can't be read goes to the Trash: it may be whole, denied to this
// user or on a failing disk. Such tapes, and those whose description is damaged, are listed as
// damaged with why, their movie shown on asking; a recording that truly holds nothing still goes.
TEST(TapeStore, aMovieThatCantBeReadIsKeptAndItsTapeListedAsDamaged)
{
    Rig rig;
    const TapeInfo kept = rig.put("Kept", utc(2026, 1, 1));
    // Cut short, its movie denied.
    const TapeInfo denied(QUuid::createUuid(), "Lesson, denied", utc(2026, 2, 1), 0, QRectF(0, 0, 800, 600));
    write(rig.folder(denied.id) / "unfinished.json", denied.encoded());
    write(rig.folder(denied.id) / "movie.mov", "frames");
    // The reason has no full stop of its own; the store adds one when it builds the text, as the
    // expected entry below shows.
    rig.reader->unreadable[rig.folder(denied.id) / "movie.mov"] =
        QStringLiteral("The movie couldn't be opened: Permission denied");
    // A damaged description, a damaged unfinished one and none at all, beside intact movies.
    const QUuid described = QUuid::createUuid(), unfinished = QUuid::createUuid(), bare = QUuid::createUuid();
    write(rig.folder(described) / "tape.json", "{\"name\": \"cut");
    write(rig.folder(unfinished) / "unfinished.json", "");
    for (const QUuid& id : {described, unfinished, bare}) {
        write(rig.folder(id) / "movie.mov", "frames");
        // These movies read well, so what is wrong with the three tapes lies in their descriptions
        // alone.
        rig.reader->movies[rig.folder(id) / "movie.mov"] = movie(30);
    }
    // Not tapes: a damaged description without a movie, a movie in a folder of another name.
    write(rig.folder(QUuid::createUuid()) / "tape.json", "{not json");
    write(rig.tapes / "Holiday" / "movie.mov", "frames");
    // Cut short with nothing recorded: to the Trash.
    const TapeInfo nothing(QUuid::createUuid(), "Nothing", utc(2026, 3, 1), 0, {});
    // The folder has no movie.mov at all, whereas the denied tape has one that can't be read. That
    // difference decides between Trash and keeping.
    write(rig.folder(nothing.id) / "unfinished.json", nothing.encoded());

    StageTape store(rig.services());
    EXPECT_EQ(names(store), QStringList{"Kept"});
    EXPECT_EQ(rig.trash->trashed, std::vector<fs::path>{rig.folder(nothing.id)});
    // The denied folder must stay just as it was: the movie's bytes intact, unfinished.json still
    // there for a later start to try again, and no tape.json that would pass it off as finished.
    EXPECT_EQ(read(rig.folder(denied.id) / "movie.mov"), "frames");
    EXPECT_TRUE(fs::exists(rig.folder(denied.id) / "unfinished.json"));
    EXPECT_FALSE(fs::exists(rig.folder(denied.id) / "tape.json"));

    QList<StageTape::Damaged> expected{
        {rig.folder(denied.id), "Lesson, denied",
         StageTape::movieUnreadable + " The movie couldn't be opened: Permission denied."},
        {rig.folder(described), {}, StageTape::descriptionUnreadable},
        {rig.folder(unfinished), {}, StageTape::cutShortUnreadable},
        {rig.folder(bare), {}, StageTape::descriptionMissing}};
    // The folders are named by random ids, so their order changes from run to run. The store lists
    // damaged tapes by folder, and the expected list is sorted the same way.
    std::sort(expected.begin(), expected.end(),
              [](const StageTape::Damaged& a, const StageTape::Damaged& b) { return a.folder < b.folder; });
    ASSERT_EQ(store.damaged(), expected);

    // Its movie shown selected; where no file manager opens, the problem names the folder.
    store.reveal(store.damaged().first());
    ASSERT_EQ(rig.opener->revealed.size(), 1u);
    EXPECT_EQ(rig.opener->revealed[0], expected.first().folder / "movie.mov");
    EXPECT_FALSE(store.problem());
    rig.opener->succeeds = false;
    store.reveal(store.damaged().first());
    EXPECT_EQ(store.problem(),
              StageTape::notShown + QString::fromStdString(expected.first().folder.string()) + ".");

    // Deleted on asking, as any tape.
    const auto withoutDescription =
        std::find_if(store.damaged().begin(), store.damaged().end(),
                     [&](const StageTape::Damaged& d) { return d.folder == rig.folder(bare); });
    ASSERT_NE(withoutDescription, store.damaged().end());
    store.remove(*withoutDescription);
    EXPECT_EQ(rig.trash->trashed.back(), rig.folder(bare));
    // Four were damaged and one is gone.
    EXPECT_EQ(store.damaged().size(), 3);

    // Readable at a later start, it becomes a tape.
    rig.reader->unreadable.clear();
    rig.reader->movies[rig.folder(denied.id) / "movie.mov"] = movie(45);
    StageTape later(rig.services());
    EXPECT_EQ(names(later), (QStringList{"Lesson, denied", "Kept"}));
    // Of the four, the bare one was deleted and the denied one is now a tape, which leaves the
    // damaged description and the damaged unfinished one.
    EXPECT_EQ(later.damaged().size(), 2);
}

TEST(TapeStore, startAndStopARecording)
{
    Rig rig;
    StageTape store(rig.services());
    store.stop(); // idle: nothing
    store.start();
    ASSERT_EQ(rig.recorders.size(), 1);
    // This copy of the pointer keeps the recorder within reach after stop(), when the store has
    // let go of it but still waits for its answer.
    const auto recorder = rig.recorders[0];
    EXPECT_TRUE(store.recording());
    // The folder exists as soon as start() returns, before the recorder has answered.
    EXPECT_TRUE(fs::is_directory(recorder->folder));
    EXPECT_EQ(recorder->folder, rig.folder(recorder->id));
    store.start(); // already recording
    EXPECT_EQ(rig.recorders.size(), 1);
    // An empty answer means that the recording started; a text would be the reason it failed.
    recorder->answerStart(std::nullopt);
    store.addChapter();
    EXPECT_EQ(recorder->chapters, 1);

    store.stop();
    // recording() turns false at once, while the movie is still being finished; the tape is listed
    // when the recorder answers.
    EXPECT_FALSE(store.recording());
    EXPECT_EQ(store.recorder(), nullptr);
    store.addChapter(); // no recording: nothing
    EXPECT_EQ(recorder->chapters, 1);
    ASSERT_TRUE(recorder->stopDone);
    // Stands in the folder as it would after a recording cut short, so that its removal on a good
    // stop can be checked.
    write(recorder->folder / "unfinished.json", "{}");
    const TapeInfo info(recorder->id, "Lesson, now", utc(2026, 6, 1), 4, QRectF(0, 0, 800, 600));
    recorder->answerStop(info);
    EXPECT_EQ(names(store), QStringList{"Lesson, now"});
    EXPECT_FALSE(fs::exists(recorder->folder / "unfinished.json"));
    EXPECT_EQ(store.problem(), std::nullopt);
}

TEST(TapeStore, aStopWithoutAMovieSaysSo)
{
    Rig rig;
    StageTape store(rig.services());
    store.start();
    // Stops before the start has been answered, which the store has to allow.
    store.stop();
    rig.recorders[0]->answerStop(std::nullopt);
    EXPECT_EQ(store.problem(), StageTape::notSaved);
    EXPECT_TRUE(store.tapes().isEmpty());
}

// Each recorder's answer may touch just the folder and state of its own recording. The second half
// has a start fail after it was stopped and another recording took its place: the newer one goes
// on, no problem is shown, and the old folder still goes.
TEST(TapeStore, aFailedStartEndsOnlyItsOwnRecording)
{
    Rig rig;
    StageTape store(rig.services());
    store.start();
    auto first = rig.recorders[0];
    first->answerStart(QString("no display"));
    EXPECT_FALSE(store.recording());
    EXPECT_EQ(store.problem(), StageTape::startFailed + "no display");
    EXPECT_FALSE(fs::exists(first->folder));

    // A start stopped at once, a new recording, and then the first start fails late.
    store.start();
    auto stopped = rig.recorders[1];
    store.stop();
    store.start();
    // The new starts have cleared the earlier "no display".
    EXPECT_EQ(store.problem(), std::nullopt);
    auto newer = rig.recorders[2];
    stopped->answerStart(QString("capture went away"));
    EXPECT_TRUE(store.recording());
    EXPECT_EQ(store.recorder(), newer.get());
    EXPECT_EQ(store.problem(), std::nullopt);
    EXPECT_FALSE(fs::exists(stopped->folder));
    EXPECT_TRUE(fs::exists(newer->folder));
}

TEST(TapeStore, noPermissionStartsNothing)
{
    Rig rig;
    StageTape store(rig.services());
    store.start();
    // Leaves a problem behind as a marker. A permitted start would clear it, so finding it
    // unchanged at the end shows that the refused start ended before that point, and before a
    // recorder was made.
    rig.recorders[0]->answerStart(QString("no display"));
    rig.allowed = false;
    store.start();
    EXPECT_FALSE(store.recording());
    EXPECT_EQ(rig.recorders.size(), 1);
    EXPECT_EQ(store.problem(), StageTape::startFailed + "no display");
}

// The window the player's maker sized (to the screen's room) keeps that size.
TEST(TapeStore, aPlayerWindowKeepsTheSizeItsMakerGaveIt)
{
    Rig rig;
    const TapeInfo a = rig.put("A", utc(2026, 1, 1));
    StageTape store(rig.services());
    store.setPlayerWindowMaker([](TapePlayer&) {
        auto* w = new QWidget;
        w->resize(700, 480);
        return w;
    });
    store.play(a);
    QWidget* window = store.playerWindow(a.id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(700, 480));
    window->close();
}

TEST(TapeStore, playOpensOneWindowPerTape)
{
    Rig rig;
    const TapeInfo a = rig.put("A", utc(2026, 1, 1));
    const TapeInfo b = rig.put("B", utc(2026, 2, 1));
    StageTape store(rig.services());
    int made = 0;
    store.setPlayerWindowMaker([&made](TapePlayer&) {
        ++made;
        return new QWidget;
    });
    store.play(a);
    TapePlayer* playerA = store.playing();
    ASSERT_TRUE(playerA);
    store.play(b);
    TapePlayer* playerB = store.playing();
    // A second play() of a tape whose window is open makes no new window, so `made` stays at 2.
    store.play(a); // fronts A's window, `playing` stays B's
    EXPECT_EQ(made, 2);
    EXPECT_EQ(store.playing(), playerB);

    store.playerWindow(a.id)->close();
    // Closing a window clears playing() just when it shows that very player; here it shows B's.
    EXPECT_EQ(store.playing(), playerB);
    EXPECT_EQ(store.playerWindow(a.id), nullptr);

    // B has to be running first, or remoteStop() would have nothing to prove.
    playerB->play();
    store.remoteStop();
    EXPECT_FALSE(playerB->isPlaying());
    store.playerWindow(b.id)->close();
    EXPECT_EQ(store.playing(), nullptr);
    store.remoteStop(); // nothing to stop
}

TEST(TapeStore, suggestedExportNames)
{
    struct Case {
        QString name;
        QString file;
    };
    // Slashes and control characters are dropped, not replaced: "../../etc/passwd" loses its three
    // slashes and becomes "....etcpasswd". The result then can't name another folder. Where
    // nothing is left, or just "..", the name falls back to "Lesson".
    const Case cases[] = {
        {"Lesson, 16 Dec 2026", "Lesson, 16 Dec 2026.mov"},
        {"../../etc/passwd", "....etcpasswd.mov"},
        {QString("a\nb\tc") + QChar(0x7f), "abc.mov"},
        {"/", "Lesson.mov"},
        {"..", "Lesson.mov"},
        {"Über/Ärger", "ÜberÄrger.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StageTape::suggestedName(c.name), c.file) << c.name.toStdString();
}

TEST(TapeStore, exportsOneAtATimeAndRevealsTheFile)
{
    Rig rig;
    const TapeInfo info = rig.put("Lesson", utc(2026, 1, 1), 1.0);
    StageTape store(rig.services());
    const fs::path out = fs::path(rig.dir.path().toStdString()) / "out.mov";
    // No destination is how a dismissed dialog answers.
    rig.destination = std::nullopt;
    store.exportMovie(info); // cancelled
    EXPECT_EQ(store.exporting(), std::nullopt);

    rig.destination = out;
    store.exportMovie(info);
    ASSERT_TRUE(store.exporting());
    EXPECT_EQ(store.exporting()->name, "Lesson");
    store.exportMovie(info); // one at a time: not even asked
    // The cancelled export and the accepted one asked; the third call returned before asking.
    EXPECT_EQ(rig.asked, 2);

    ASSERT_TRUE(waitFor([&] { return !store.exporting(); }));
    EXPECT_EQ(store.problem(), std::nullopt);
    EXPECT_TRUE(fs::exists(out));
    ASSERT_EQ(rig.opener->opened.size(), 1);
    // What gets opened is the folder that holds the movie, not the movie itself.
    EXPECT_EQ(rig.opener->opened[0].toLocalFile().toStdString(), out.parent_path().string());
}

TEST(TapeStore, aFailedExportKeepsTheOldFile)
{
    Rig rig;
    const TapeInfo info = rig.put("Lesson", utc(2026, 1, 1), 1.0);
    StageTape store(rig.services());
    const fs::path out = fs::path(rig.dir.path().toStdString()) / "kept.mov";
    write(out, "the old movie");
    rig.destination = out;
    rig.writer->failure = "The disk is full.";
    store.exportMovie(info);
    ASSERT_TRUE(waitFor([&] { return !store.exporting(); }));
    EXPECT_EQ(store.problem(), StageTape::exportFailed + "The disk is full.");
    // A failed export must leave the earlier file's contents alone, although the user chose to
    // write over it.
    EXPECT_EQ(read(out), "the old movie");
    EXPECT_TRUE(rig.opener->opened.isEmpty());
    // Nothing is left beside it.
    int files = 0;
    // Counts entries whatever their names, so a half-written movie left under a temporary name
    // would show as a fourth.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.parent_path()))
        ++files;
    EXPECT_EQ(files, 3); // Tapes, Trash, kept.mov
}

TEST(TapeStore, theClockFollowsTheRecordingWhileItRuns)
{
    Rig rig;
    StageTape store(rig.services());
    store.start();
    auto recorder = rig.recorders[0];
    recorder->answerStart(std::nullopt);
    recorder->time = 3.5;
    // The clock is sampled from the event loop, so the case waits until the store has asked the
    // recorder for its time.
    ASSERT_TRUE(waitFor([&] { return recorder->samples > 0; }));
    EXPECT_EQ(store.elapsed(), 3.5);
    store.stop();
    EXPECT_EQ(store.elapsed(), 3.5); // left as it was at stop
    store.start();
    // Back to zero at once, before the new recorder has been sampled.
    EXPECT_EQ(store.elapsed(), 0);
}
