/*
 * Tests how TapeRecorder turns marks, board changes, pointer samples and chapters into a timed
 * track, and what it leaves on disk when it stops or fails. The fixture installs a fake screen
 * stream, movie writer and clock through Platform; tests push frames with frameAfter and report
 * drawing through StageEvents::shared(). Track time counts from the first frame, so the order of
 * start, first frame, change and stop decides the times expected. Start and stop answer through
 * callbacks, which the two waiting helpers collect by running the event loop.
 */
#include "Kettlewing/Tape/TapeRecorder.h"

#include "Kettlewing/Stage/StageController.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeMovieWriter.h"
#include "Platform/Fake/FakeScreenStream.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

StageMark ink(QPointF a, QPointF b)
{
    InkStroke s;
    s.points = {a, b};
    return StageMark::make(s);
}

// Has the size of the display that make() describes at scale 1, so picture and movie sizes agree.
QImage frame()
{
    QImage f(QSize(200, 100), QImage::Format_RGB32);
    f.fill(Qt::darkGreen);
    return f;
}

std::optional<TapeTrack> trackOnDisk(const fs::path& folder)
{
    // A file that isn't there yet gives nullopt, which lets a test poll for it while recording
    // goes on.
    QFile f(QString::fromStdString((folder / TapeInfo::trackFile(1).toStdString()).string()));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return TapeTrack::decoded(f.readAll());
}

// A recorder over fake Stage, screen and movie writer.
class TapeRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        screen = std::make_shared<FakeScreenStream>();
        writer = std::make_shared<FakeMovieWriter>();
        clock = std::make_shared<FakeClock>(1'800'000'000.0);
        Platform::install<ScreenStream>(screen);
        Platform::install<MovieWriter>(writer);
        Platform::install<Clock>(clock);
        // These handler lists are shared by the whole process, so handlers left by an earlier test
        // would otherwise still be called in this one.
        StageEvents::shared().onMark.clear();
        StageEvents::shared().onBoard.clear();
        folder = fs::path(TestEnvironment::freshFolder("tape"));
        // The lambdas read the fixture's members when called, so a test changes what the recorder
        // sees by assigning board, origins or pointer. They must be set before make(), which
        // passes stage on.
        stage.board = [this] { return board; };
        stage.origins = [this] { return origins; };
        stage.pointer = [this] { return pointer; };
    }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<TapeRecorder> make()
    {
        return std::make_shared<TapeRecorder>(
            QUuid::createUuid(), TapeRecorder::Display{QRectF(0, 0, 200, 100), 1}, folder, stage);
    }
    // Starts and waits for its answer.
    std::optional<QString> startAndWait(TapeRecorder& r)
    {
        // Start answers nullopt on success, so the answer alone can't tell success from no answer
        // yet; the flag does.
        bool answered = false;
        std::optional<QString> answer;
        r.start([&](std::optional<QString> a) {
            answered = true;
            answer = a;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
        return answer;
    }
    // Leaves the caller's pointer empty, so whatever a test still wants from the recorder, such as
    // its track, must be copied first.
    std::optional<TapeInfo> stopAndWait(std::shared_ptr<TapeRecorder>& r)
    {
        bool answered = false;
        std::optional<TapeInfo> answer;
        r->stop([&](std::optional<TapeInfo> a) {
            answered = true;
            answer = a;
        });
        // The recorder lives on by itself until its answer.
        r.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
        return answer;
    }
    // A frame reaches the movie `seconds` after now.
    void frameAfter(double seconds)
    {
        // Time moves before the frame is shown, so the frame belongs to the later moment.
        screen->advance(seconds);
        screen->show(frame());
    }

    std::shared_ptr<FakeScreenStream> screen;
    std::shared_ptr<FakeMovieWriter> writer;
    std::shared_ptr<FakeClock> clock;
    fs::path folder;
    TapeRecorder::Stage stage;
    StageBoard board;
    WindowOrigins origins;
    std::optional<QPointF> pointer;
};

TEST(TapeRecorderSize, TheMovieIsAtMost1920WideWithEvenSides)
{
    struct Case {
        QSizeF points;
        double scale;
        QSize movie;
    };
    // Points times scale give pixels, which are then fitted to the width and made even. 1440 x 900
    // at scale 2 is 2880 x 1800 and shrinks by two thirds to 1920 x 1200; 1365 x 767 needs no
    // shrinking and only drops to 1364 x 766. An empty side gives a default QSize, which is
    // invalid.
    const Case cases[] = {
        {{1440, 900}, 2, {1920, 1200}},
        {{1365, 767}, 1, {1364, 766}},
        {{2560, 1440}, 1, {1920, 1080}},
        {{1280, 801}, 1, {1280, 800}},
        {{0, 900}, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapeRecorder::movieSize(c.points, c.scale), c.movie)
            << c.points.width() << "x" << c.points.height();
}

TEST_F(TapeRecorderTest, TheBoardAtStartMarksAndThePointerGoOnTheMovieClock)
{
    const StageMark a = ink({1, 1}, {5, 5}), b = ink({9, 9}, {20, 20});
    board.marks = {a, b};
    auto r = make();
    ASSERT_EQ(startAndWait(*r), std::nullopt);
    EXPECT_EQ(screen->streaming(), 1);
    EXPECT_EQ(screen->asked(), std::make_pair(QRect(0, 0, 200, 100), 30));
    // Before the first frame the clock stands at 0.
    screen->advance(2);
    EXPECT_EQ(r->recordingTime(), 0);
    // The first sample is recorded even though the pointer is hidden, as an event at 0 with no
    // position. Later samples add an event only when the position has changed.
    r->samplePointer();
    frameAfter(1);
    screen->advance(1.5);
    EXPECT_DOUBLE_EQ(r->recordingTime(), 1.5);

    const StageMark c = ink({30, 30}, {40, 40});
    board.marks.append(c);
    StageEvents::shared().mark(c);
    r->samplePointer(); // still hidden: nothing
    pointer = QPointF(50, 60);
    screen->advance(0.25);
    r->samplePointer();
    r->samplePointer(); // still there: nothing
    board.marks = {b, c};
    // The new board lacks a, which gives the remove event. It adds nothing for c, whose own mark
    // event has already recorded it.
    StageEvents::shared().board(board);
    r->addChapter();

    // The 3 seconds before the first frame count for nothing. The mark c comes 1.5 seconds after
    // that frame, and the pointer and the removal 0.25 later, at 1.75.
    const QList<TapeEvent> expected{
        TapeEvent::add(0, a),
        TapeEvent::add(0, b),
        TapeEvent::pointer(0, std::nullopt),
        TapeEvent::add(1.5, c),
        TapeEvent::pointer(1.75, QPointF(50, 60)),
        TapeEvent::remove(1.75, {a.id}),
    };
    EXPECT_EQ(r->track().events, expected);
    ASSERT_EQ(r->track().chapters.size(), 1);
    EXPECT_EQ(r->track().chapters[0].name, QStringLiteral("Chapter 1"));
    EXPECT_DOUBLE_EQ(r->track().chapters[0].t, 1.75);

    // Copied now because stopAndWait lets go of the recorder.
    const TapeTrack recorded = r->track();
    const auto info = stopAndWait(r);
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->duration, 1.75);
    EXPECT_EQ(info->displayFrame, QRectF(0, 0, 200, 100));
    EXPECT_TRUE(info->name.startsWith(QStringLiteral("Lesson, "))) << info->name.toStdString();
    EXPECT_EQ(screen->streaming(), 0);
    const auto movie = writer->movie(folder / "movie.mov");
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->finished);
    EXPECT_EQ(movie->settings.size, QSize(200, 100));
    EXPECT_TRUE(movie->settings.realTime);
    EXPECT_TRUE(movie->settings.ownerOnly) << "a recording of the screen is the user's alone";
    // The last picture lasts until the stop.
    EXPECT_NEAR(movie->duration, 1.75, 1e-9);
    EXPECT_EQ(trackOnDisk(folder), recorded);
    // The recorder must take its handlers away when it stops, or marks drawn later would still
    // reach it.
    EXPECT_TRUE(StageEvents::shared().onMark.isEmpty());
    EXPECT_TRUE(StageEvents::shared().onBoard.isEmpty());
}

// The name carries the stop's date as the user's locale abbreviates it, in its own order.
TEST_F(TapeRecorderTest, TheNameDatesTheStopInTheLocalesAbbreviatedStyle)
{
    // A default-constructed QLocale copies the current default, which is put back below.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto r = make();
    ASSERT_EQ(startAndWait(*r), std::nullopt);
    frameAfter(1);
    // 15 January 2027, 08:00 UTC: the 14th or the 15th wherever the test runs.
    clock->set(1'800'000'000.0);
    const auto info = stopAndWait(r);
    // Restored before the assertions, since a failed ASSERT_TRUE leaves the test at once and would
    // pass the Japanese locale on to later tests.
    QLocale::setDefault(before);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->name.startsWith(QString::fromUtf8("Lesson, 2027\u5E741\u67081")))
        << info->name.toStdString();
}

TEST_F(TapeRecorderTest, ClosingStageClearsTheTapeAndPinnedMarksAreRecordedWhereTheyShow)
{
    auto r = make();
    ASSERT_EQ(startAndWait(*r), std::nullopt);
    // Shows the first frame at once, so track time starts here and the mark made a second later
    // falls at 1.
    frameAfter(0);
    StageMark pinned = ink({5, 5}, {10, 10});
    pinned.anchor = StageAnchor::windowID(42);
    origins[42] = QPointF(100, 50);
    board.marks = {pinned};
    screen->advance(1);
    StageEvents::shared().mark(pinned);
    r->stageClosed();
    r->stageClosed(); // nothing left to clear

    // A pinned mark holds points relative to its window. With window 42 at (100, 50), the point
    // (5, 5) is recorded at (105, 55), and the anchor becomes the screen because the track holds
    // the mark where it was seen.
    StageMark shown = pinned.offset(QPointF(100, 50));
    shown.anchor = StageAnchor::screen();
    const QList<TapeEvent> expected{TapeEvent::add(1, shown), TapeEvent::clear(1)};
    EXPECT_EQ(r->track().events, expected);
    EXPECT_EQ(r->track().events[0].change, TapeEvent::Change(TapeEvent::Add{shown}));
    stopAndWait(r);
}

TEST_F(TapeRecorderTest, AStopBeforeTheFirstFrameGivesNoTapeAndKeepsTheTrack)
{
    auto r = make();
    ASSERT_EQ(startAndWait(*r), std::nullopt);
    const StageMark a = ink({1, 1}, {2, 2});
    // Without a frame the track clock stays at 0, so this mark is timed at 0 however long the
    // wait.
    StageEvents::shared().mark(a);
    screen->advance(3);
    EXPECT_EQ(r->recordingTime(), 0);
    EXPECT_FALSE(stopAndWait(r));
    EXPECT_EQ(screen->streaming(), 0);
    // No tape comes back, but the marks already drawn must still be on disk.
    const auto onDisk = trackOnDisk(folder);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->events, QList<TapeEvent>{TapeEvent::add(0, a)});
    // The unfinished description keeps the display for recovery.
    QFile unfinished(QString::fromStdString((folder / TapeInfo::unfinishedFile.toStdString()).string()));
    ASSERT_TRUE(unfinished.open(QIODevice::ReadOnly));
    const auto info = TapeInfo::decoded(unfinished.readAll());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->displayFrame, QRectF(0, 0, 200, 100));
}

TEST_F(TapeRecorderTest, AStopDuringTheStartEndsTheCaptureAndSilencesTheStart)
{
    auto r = make();
    bool startAnswered = false;
    // The event loop hasn't run when the stop follows, so the start is still waiting for its
    // answer.
    r->start([&](std::optional<QString>) { startAnswered = true; });
    const auto info = stopAndWait(r);
    EXPECT_FALSE(info);
    EXPECT_EQ(screen->streaming(), 0) << "a stopped recorder goes on filming";
    // Gives events still queued a chance to run, so a late start answer would show up before the
    // check.
    QTest::qWait(0);
    EXPECT_FALSE(startAnswered);
}

TEST_F(TapeRecorderTest, AFailedStartSaysWhyUnlessAStopCameFirst)
{
    screen->refusal = QStringLiteral("no Composite");
    auto r = make();
    EXPECT_EQ(startAndWait(*r), QStringLiteral("no Composite"));
    EXPECT_FALSE(stopAndWait(r));

    writer->refusal = QStringLiteral("disk full");
    r = make();
    EXPECT_EQ(startAndWait(*r), QStringLiteral("disk full"));
    stopAndWait(r);

    // The failure arrives after the stop: the caller, already recording again, never hears it.
    r = make();
    bool answered = false;
    // The writer still refuses, so this start is bound to fail; only the stop that follows keeps
    // the failure from its caller.
    r->start([&](std::optional<QString>) { answered = true; });
    stopAndWait(r);
    QTest::qWait(0);
    EXPECT_FALSE(answered);
}

TEST_F(TapeRecorderTest, TheTrackIsRewrittenWhileRecording)
{
    auto r = make();
    // Set before the start and kept short, so that a rewrite falls well within the 3000 ms waited
    // below.
    r->setRewriteInterval(20);
    ASSERT_EQ(startAndWait(*r), std::nullopt);
    frameAfter(0);
    const StageMark a = ink({1, 1}, {2, 2});
    StageEvents::shared().mark(a);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Nothing has been stopped yet, so a file holding the mark must come from a rewrite
            // during recording. An earlier rewrite may hold no events, hence the check on the
            // count and not just on the file.
            const auto t = trackOnDisk(folder);
            return t && t->events.size() == 1;
        },
        3000));
    stopAndWait(r);
}

} // namespace
