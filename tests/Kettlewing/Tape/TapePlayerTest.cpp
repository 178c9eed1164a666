/*
 * Tests how TapePlayer moves its play position, shows frames, takes marks when stepped in, and
 * writes versions and chapters. Each test builds a PlayerRig, which puts one tape on disk and
 * hands the player a clock that moves only when the test changes it; tick then turns the elapsed
 * clock time into play time. Pictures arrive later, so tests that look at them wait on the event
 * loop, while positions, versions and tracks are checked straight after the call. Where a change
 * must be kept, the test reads it back through the store or from tape.json.
 */
#include "Kettlewing/Tape/TapePlayer.h"

#include "tests/Kettlewing/Tape/TapeFixture.h"

using namespace tape;

namespace {
StageMark dot(double x)
{
    InkStroke s;
    s.points = {{x, 10}, {x, 10}};
    return StageMark::make(s);
}

// A player of a tape of `seconds` on a clock the test moves.
struct PlayerRig {
    Rig rig;
    StageTape store{rig.services()};
    TapeInfo info;
    // Starts away from zero, so a player that used the reading itself instead of the time elapsed
    // since play would land in the wrong place.
    double clock = 100;
    // Declared last so that it is destroyed first, while the clock, store and reader it uses still
    // exist.
    std::unique_ptr<TapePlayer> player;

    explicit PlayerRig(double seconds = 90, std::function<void(TapeInfo&)> prepare = {})
    {
        info = rig.put("Lesson", utc(2026, 1, 1), seconds);
        // Changes must be saved before the player is built, so that the player and tape.json start
        // from the same description.
        if (prepare) {
            prepare(info);
            store.save(info);
        }
        TapePlayer::Services s;
        s.store = &store;
        s.reader = rig.reader;
        s.monotonic = [this] { return clock; };
        s.now = [] { return utc(2026, 2, 2); };
        player = std::make_unique<TapePlayer>(info, s);
    }
    TapeInfo onDisk() const { return *TapeInfo::decoded(read(rig.folder(info.id) / "tape.json")); }
};
} // namespace

TEST(TapePlayer, seekClampsToTheTape)
{
    PlayerRig r(10);
    struct Case {
        double to, at;
    };
    // NaN compares false with every number, so a plain minimum and maximum could let it through;
    // it has to land on 0, and infinity on the end at 10.
    const Case cases[] = {{-5, 0}, {4.5, 4.5}, {11, 10}, {qQNaN(), 0}, {qInf(), 10}};
    for (const Case& c : cases) {
        r.player->seek(c.to);
        EXPECT_EQ(r.player->time(), c.at) << c.to;
    }
}

TEST(TapePlayer, playRunsOnTheClockAndStopsAtTheEnd)
{
    PlayerRig r(10);
    r.player->play();
    EXPECT_TRUE(r.player->isPlaying());
    r.clock += 2;
    r.player->tick();
    EXPECT_DOUBLE_EQ(r.player->time(), 2);
    // From here one clock second counts double: 2 + 1 * 2 = 4.
    r.player->setSpeed(2.0); // applies at once while playing
    r.clock += 1;
    r.player->tick();
    EXPECT_DOUBLE_EQ(r.player->time(), 4);
    // Ten more seconds at double speed would reach 24, so the position is held at 10 and playing
    // ends.
    r.clock += 10;
    r.player->tick();
    EXPECT_EQ(r.player->time(), 10);
    EXPECT_FALSE(r.player->isPlaying());

    // Near or at the end, play starts again from 0.
    r.player->seek(9.95);
    r.player->play();
    EXPECT_EQ(r.player->time(), 0);
    r.player->toggle();
    EXPECT_FALSE(r.player->isPlaying());
    // A speed set while paused waits for play.
    r.player->setSpeed(0.5);
    // The clock runs on while paused, and these 4 seconds must not be counted when play starts
    // again.
    r.clock += 4;
    r.player->tick();
    EXPECT_EQ(r.player->time(), 0);
    r.player->play();
    // Half speed turns 4 clock seconds into 2.
    r.clock += 4;
    r.player->tick();
    EXPECT_DOUBLE_EQ(r.player->time(), 2);
}

TEST(TapePlayer, showsTheFrameAtThePlayPosition)
{
    PlayerRig r(2);
    ASSERT_TRUE(waitFor([&] { return r.player->frameTime() == 0; }));
    r.player->seek(1.0);
    ASSERT_TRUE(waitFor([&] { return r.player->frameTime() == 1.0; }));
    // Frame 30 starts at 30 / 30.0 = 1.0, and the fixture's default colour puts the frame's index
    // in the blue channel. Both 1.0 and 0.5 are exact frame times, which is why frameTime can be
    // compared with ==.
    EXPECT_EQ(r.player->frame().pixelColor(0, 0), QColor(20, 40, 30));
    r.player->seek(0.5);
    ASSERT_TRUE(waitFor([&] { return r.player->frameTime() == 0.5; }));
    EXPECT_EQ(r.player->movieProblem(), QString());
}

TEST(TapePlayer, aMissingMovieIsSaid)
{
    PlayerRig r(2);
    // The rig's own player reads the fake reader on its decoder thread: gone before the clear.
    r.player.reset();
    r.rig.reader->movies.clear();
    TapePlayer::Services s{&r.store, r.rig.reader, {}, {}};
    TapePlayer other(r.info, s);
    ASSERT_TRUE(waitFor([&] { return !other.movieProblem().isEmpty(); }));
    EXPECT_TRUE(other.frame().isNull());
}

TEST(TapePlayer, resumingWithMarksMakesTheNextVersion)
{
    PlayerRig r(90, [](TapeInfo& info) { info.addVersion("Stepped in at 0:10", utc(2026, 1, 5)); });
    r.player->seek(65);
    r.player->play(); // paused by stepping in
    r.player->intervene();
    EXPECT_FALSE(r.player->isPlaying());
    r.player->play(); // does nothing while stepped in
    EXPECT_FALSE(r.player->isPlaying());
    const StageMark a = dot(1), b = dot(2);
    r.player->setCurrent(a);
    r.player->finishCurrent();
    r.player->intervene(); // again: what was drawn stays
    r.player->setCurrent(b);
    r.player->finishCurrent();
    EXPECT_EQ(r.player->pending(), (QList<StageMark>{a, b}));

    r.player->resume();
    EXPECT_FALSE(r.player->intervening());
    EXPECT_TRUE(r.player->isPlaying());
    EXPECT_EQ(r.player->time(), 65);
    EXPECT_TRUE(r.player->pending().isEmpty());
    const TapeInfo& info = r.player->info();
    EXPECT_EQ(info.current, 3);
    ASSERT_EQ(info.versions.size(), 3);
    // The tape starts with version 1 and the rig added 2, so this one is 3. Its name comes from
    // the position where the player stepped in: 65 seconds is 1:05.
    EXPECT_EQ(info.versions[2], (TapeInfo::Version{3, utc(2026, 2, 2), "Stepped in at 1:05"}));
    EXPECT_EQ(r.onDisk(), info);
    const TapeTrack written = r.store.track(info, 3);
    EXPECT_EQ(written, r.player->track());
    EXPECT_EQ(written.additions(), QList<double>{65});
    EXPECT_EQ(written.state(65).board.marks, (QList<StageMark>{a, b}));
    EXPECT_EQ(r.store.track(info, 2), TapeTrack()); // earlier versions untouched
}

TEST(TapePlayer, resumingWithoutMarksOrCancellingMakesNoVersion)
{
    PlayerRig r(90);
    r.player->resume(); // not stepped in: nothing, not even play
    EXPECT_FALSE(r.player->isPlaying());

    r.player->intervene();
    // The player was paused before stepping in, yet resume starts it. Cancel, further down, leaves
    // it paused although it was playing before.
    r.player->resume();
    EXPECT_TRUE(r.player->isPlaying());
    EXPECT_EQ(r.player->info().versions.size(), 1);

    r.player->intervene();
    r.player->setCurrent(dot(3));
    r.player->finishCurrent();
    r.player->cancel();
    EXPECT_FALSE(r.player->intervening());
    EXPECT_FALSE(r.player->isPlaying());
    EXPECT_TRUE(r.player->pending().isEmpty());
    EXPECT_EQ(r.player->info().versions.size(), 1);

    // Drawing while watching does nothing.
    r.player->setCurrent(dot(4));
    r.player->finishCurrent();
    EXPECT_EQ(r.player->current(), std::nullopt);
    EXPECT_TRUE(r.player->pending().isEmpty());
}

TEST(TapePlayer, chaptersAreWrittenIntoTheCurrentVersion)
{
    PlayerRig r(90);
    r.player->seek(30);
    r.player->addChapter();
    r.player->seek(10);
    r.player->addChapter();
    EXPECT_EQ(r.player->info().versions.size(), 1);
    // The chapter at 30 was added first but is Chapter 2: the list and its names follow the order
    // in time, not the order of adding.
    EXPECT_EQ(r.store.track(r.info, 1).chapters, (QList<TapeChapter>{{10, "Chapter 1"}, {30, "Chapter 2"}}));

    r.player->seek(0);
    r.player->nextChapter();
    EXPECT_EQ(r.player->time(), 10);
    r.player->nextChapter();
    EXPECT_EQ(r.player->time(), 30);
    r.player->nextChapter(); // none later
    EXPECT_EQ(r.player->time(), 30);
    r.player->seek(30.5);
    r.player->previousChapter(); // within a second of 30: back to 10
    EXPECT_EQ(r.player->time(), 10);
    // The position is exactly on the chapter at 10, with no earlier chapter to go to, so it falls
    // back to the start of the tape.
    r.player->previousChapter();
    EXPECT_EQ(r.player->time(), 0);
}

TEST(TapePlayer, switchingVersions)
{
    PlayerRig r(90, [](TapeInfo& info) { info.addVersion("Stepped in at 0:05", utc(2026, 1, 5)); });
    TapeTrack first;
    first.append(TapeEvent::clear(1));
    // Saved after the player was built on version 2, so switching to version 1 has to fetch this
    // track from the store.
    r.store.save(first, r.info, 1);
    r.player->seek(12);

    // There is no version 7, so the request changes nothing.
    r.player->switchTo(7);
    EXPECT_EQ(r.player->info().current, 2);
    r.player->switchTo(1);
    EXPECT_EQ(r.player->info().current, 1);
    EXPECT_EQ(r.player->track(), first);
    EXPECT_EQ(r.onDisk().current, 1);
    // The store's own list must agree with the file, or the two would name different current
    // versions.
    EXPECT_EQ(r.store.tapes().at(0).current, 1);
    EXPECT_EQ(r.player->time(), 12);
}
