/*
 * Tests a recorded track of timed events and chapters: replaying it to a moment, editing its
 * chapters, adding marks afterwards, and storing it as JSON. Replay is the common measure, since
 * the diff and cursor tests both check that their results agree with TapeTrack::state. Marks are
 * told apart by id, so the helpers build distinct marks and reduce boards and chapters to plain
 * lists that are easy to compare. The file tests then fix the exact bytes written and what is
 * accepted on reading.
 */
#include "KettlewingKit/Tape/TapeTrack.h"

#include "tests/KettlewingKit/Tape/TapePrinters.h"

#include <gtest/gtest.h>

namespace {
// Makes a two-point stroke whose content differs with x. The tests count on StageMark::make giving
// every mark its own id; passing an id fixes it, which the exact-bytes test needs.
StageMark pen(double x, const char* id = nullptr)
{
    InkStroke s;
    s.points = {{x, 1}, {x + 1, 2}};
    StageMark m = StageMark::make(s);
    if (id) m.id = QUuid(QString::fromLatin1(id));
    return m;
}

// Keeps the board's order, so comparing these lists checks stacking as well as membership.
QList<QUuid> ids(const StageBoard& board)
{
    QList<QUuid> list;
    for (const StageMark& m : board.marks)
        list.append(m.id);
    return list;
}

QList<QString> names(const TapeTrack& track)
{
    QList<QString> list;
    for (const TapeChapter& c : track.chapters)
        list.append(c.name);
    return list;
}

QList<double> times(const TapeTrack& track)
{
    QList<double> list;
    for (const TapeChapter& c : track.chapters)
        list.append(c.t);
    return list;
}
} // namespace

// An event counts from its own time on: at 1.999 the mark added at 2 is absent, at 2 it is there.
// Before the first event, and for an empty track, the state is the default one.
TEST(TapeTrack, stateReplaysUpToAndIncludingTheTime)
{
    const StageMark a = pen(10), b = pen(20);
    TapeTrack track;
    EXPECT_EQ(track.state(5), TapeTrack::State{});

    track.append(TapeEvent::pointer(1, QPointF(3, 4)));
    track.append(TapeEvent::add(2, a));
    track.append(TapeEvent::add(3, b));
    track.append(TapeEvent::clear(4));
    EXPECT_EQ(track.state(0.5), TapeTrack::State{});
    EXPECT_EQ(track.state(1.999).board.marks.size(), 0);
    EXPECT_EQ(track.state(2).board.marks, QList<StageMark>{a});
    EXPECT_EQ(track.state(2.999).board.marks, QList<StageMark>{a});
    EXPECT_EQ(track.state(3).board.marks, (QList<StageMark>{a, b}));
    // A clear takes the marks and leaves the pointer where it was.
    const auto cleared = track.state(4);
    EXPECT_TRUE(cleared.board.isEmpty());
    EXPECT_EQ(cleared.pointer, QPointF(3, 4));

    // A pointer event without a point hides the pointer.
    track.append(TapeEvent::pointer(5, std::nullopt));
    EXPECT_EQ(track.state(5).pointer, std::nullopt);
}

// Adding an id that is already on the board doesn't update the mark in place: the old one goes and
// the new one is put last, above b.
TEST(TapeTrack, readdingAnIdReplacesTheMarkAndPutsItOnTop)
{
    const StageMark a = pen(10), b = pen(20);
    StageMark newerA = pen(30);
    newerA.id = a.id;
    TapeTrack track;
    track.append(TapeEvent::add(1, a));
    track.append(TapeEvent::add(1, b));
    track.append(TapeEvent::add(2, newerA));
    EXPECT_EQ(track.state(2).board.marks, (QList<StageMark>{b, newerA}));

    // The random id matches no mark, and removing it has no effect.
    track.append(TapeEvent::remove(3, {a.id, QUuid::createUuid()}));
    EXPECT_EQ(track.state(3).board.marks, QList<StageMark>{b});
}

// A time earlier than the last event's is raised to it, so 3.0 after 3.2 is stored as 3.2. This
// keeps the list in time order while recording.
TEST(TapeTrack, appendKeepsTimesFromGoingBack)
{
    TapeTrack track;
    track.append(TapeEvent::clear(3.2));
    track.append(TapeEvent::clear(3.0));
    track.append(TapeEvent::clear(4.0));
    EXPECT_EQ(track.events[1].t, 3.2);
    EXPECT_EQ(track.events[2].t, 4.0);
}

// Both lists are sorted by time. The two events at 1 keep their given order, pointer before
// remove, which matters because events at the same time are replayed in list order. "Chapter 9"
// stays although it is second: constructing a track doesn't renumber, only editing chapters does.
TEST(TapeTrack, initSortsStablyAndKeepsNames)
{
    const TapeTrack track({TapeEvent::clear(2), TapeEvent::pointer(1, {}), TapeEvent::remove(1, {})},
                          {{5, "Chapter 9"}, {1, "Intro"}});
    ASSERT_EQ(track.events.size(), 3);
    EXPECT_TRUE(std::holds_alternative<TapeEvent::Pointer>(track.events[0].change));
    EXPECT_TRUE(std::holds_alternative<TapeEvent::Remove>(track.events[1].change));
    EXPECT_EQ(names(track), (QList<QString>{"Intro", "Chapter 9"}));
}

TEST(TapeTrack, chaptersAreReplacedNearbyAndRenumbered)
{
    struct Case {
        const char* what;
        QList<TapeChapter> before;
        double at;
        // Absent and empty mean the same: the chapter is named by its place.
        std::optional<QString> name;
        QList<double> times;
        QList<QString> names;
    };
    // Adding a chapter drops any closer than 0.5 s, so 10.3 replaces 10 while 10.5 leaves it. Then
    // every name of the form "Chapter " plus an integer is rewritten to its place among all
    // chapters: with "Start" first at 5, "Chapter 7" at 10 becomes "Chapter 2". The rule also
    // covers the name just given, so "Chapter 1" added in fifth place becomes "Chapter 5". A
    // number too large for an integer leaves the name alone.
    const Case cases[] = {
        {"a chapter within 0.5 s is replaced",
         {{10, "Intro"}, {20, "Chapter 2"}},
         10.3,
         std::nullopt,
         {10.3, 20},
         {"Chapter 1", "Chapter 2"}},
        {"exactly 0.5 s away stays", {{10, "Intro"}}, 10.5, std::nullopt, {10, 10.5}, {"Intro", "Chapter 2"}},
        {"a negative time is stored as 0", {}, -2, std::nullopt, {0}, {"Chapter 1"}},
        {"numbered names follow their place",
         {{10, "Chapter 7"}, {20, "Chapter -3"}},
         5,
         QString("Start"),
         {5, 10, 20},
         {"Start", "Chapter 2", "Chapter 3"}},
        {"names that only look numbered stay",
         {{1, "Chapter 2b"}, {2, "Chapter "}, {3, "chapter 4"}, {4, "Chapter 99999999999999999999"}},
         9,
         QString("Chapter 1"),
         {1, 2, 3, 4, 9},
         {"Chapter 2b", "Chapter ", "chapter 4", "Chapter 99999999999999999999", "Chapter 5"}},
        {"an empty name is named by its place",
         {{10, "Intro"}},
         3,
         QString(""),
         {3, 10},
         {"Chapter 1", "Intro"}},
    };
    for (const Case& c : cases) {
        // The constructor leaves names as they are, so the rows can begin with numbers that are
        // out of step.
        TapeTrack track({}, c.before);
        track.addChapter(c.at, c.name);
        EXPECT_EQ(times(track), c.times) << c.what;
        EXPECT_EQ(names(track), c.names) << c.what;
    }

    TapeTrack track({}, {{10, "Chapter 1"}, {20, "Chapter 2"}, {30, "Intro"}});
    // Removal also takes a nearby chapter: 9.6 is 0.4 s from the one at 10. The remaining numbered
    // chapter moves up from 2 to 1.
    track.removeChapter(9.6);
    EXPECT_EQ(names(track), (QList<QString>{"Chapter 1", "Intro"}));
    EXPECT_EQ(times(track), (QList<double>{20, 30}));
}

// Going back skips a chapter that began 1 s ago or less: at 21.0 the answer is 10, at 21.5 it is
// 20. That way, a step back just after a chapter starts reaches the one before it. Going forward
// takes the next later chapter, even one only 0.15 s ahead.
TEST(TapeTrack, chapterBeforeAndAfter)
{
    const TapeTrack track({}, {{10, "A"}, {20, "B"}});
    struct Case {
        double at;
        std::optional<double> before, after;
    };
    const Case cases[] = {
        {21.0, 10, std::nullopt}, {21.5, 20, std::nullopt}, {10.05, std::nullopt, 20},
        {9.85, std::nullopt, 10}, {0, std::nullopt, 10},    {11.0, std::nullopt, 20},
    };
    for (const Case& c : cases) {
        const auto before = track.chapterBefore(c.at), after = track.chapterAfter(c.at);
        // Reduces the chapter to its time, so a missing chapter compares as empty and is never
        // dereferenced.
        EXPECT_EQ(before ? std::optional(before->t) : std::nullopt, c.before) << "before " << c.at;
        EXPECT_EQ(after ? std::optional(after->t) : std::nullopt, c.after) << "after " << c.at;
    }
}

// New marks go in after the events already recorded at that time, in the order given, and are
// flagged as added. At 5 they land between the add of b and the clear at 6, so they lie above b
// and are cleared with it.
TEST(TapeTrack, interveningPutsMarksAfterTheRecordedEventsAtThatTime)
{
    const StageMark a = pen(1), b = pen(2), c = pen(3), d = pen(4);
    const TapeTrack track({TapeEvent::add(1, a), TapeEvent::add(5, b), TapeEvent::clear(6)},
                          {{2, "Chapter 1"}});
    // With no marks to add, the result equals the original track.
    EXPECT_EQ(track.intervening(5, {}), track);

    const TapeTrack stepped = track.intervening(5, {c, d});
    ASSERT_EQ(stepped.events.size(), 5);
    EXPECT_EQ(stepped.events[1], TapeEvent::add(5, b));
    EXPECT_EQ(stepped.events[2], TapeEvent::add(5, c, true));
    EXPECT_EQ(stepped.events[3], TapeEvent::add(5, d, true));
    EXPECT_EQ(stepped.chapters, track.chapters);
    EXPECT_EQ(ids(stepped.state(5).board), (QList<QUuid>{a.id, b.id, c.id, d.id}));

    // A negative time is moved to 0. Both marks then share one moment, so additions() lists it
    // once.
    const TapeTrack early = track.intervening(-1, {c, d});
    EXPECT_EQ(early.events[0], TapeEvent::add(0, c, true));
    EXPECT_EQ(early.events[1], TapeEvent::add(0, d, true));
    EXPECT_EQ(early.additions(), QList<double>{0});
}

// Lists only the times of events flagged as added, so 6 is left out. Times up to 0.01 s apart
// count as one: 5.005 joins 5.0 and 7.01 joins 7, but 5.02 stands alone.
TEST(TapeTrack, additionsMergeWithinOneHundredth)
{
    const StageMark m = pen(1);
    const TapeTrack track({TapeEvent::add(5.0, m, true), TapeEvent::add(5.005, m, true),
                           TapeEvent::add(5.02, m, true), TapeEvent::add(6, m, false),
                           TapeEvent::add(7, m, true), TapeEvent::add(7.01, m, true)},
                          {});
    EXPECT_EQ(track.additions(), (QList<double>{5.0, 5.02, 7}));
}

// Emptying a board gives a single clear instead of a list of removals. Otherwise removals come
// first, then additions, all at the given time.
TEST(TapeDiff, eventsBetweenBoards)
{
    const StageMark a = pen(1), b = pen(2), c = pen(3);
    EXPECT_TRUE(TapeDiff::events({}, {}, 4).isEmpty());
    EXPECT_EQ(TapeDiff::events({{a, b}}, {}, 4), QList<TapeEvent>{TapeEvent::clear(4)});
    EXPECT_EQ(TapeDiff::events({{a, b}}, {{b, c}}, 4),
              (QList<TapeEvent>{TapeEvent::remove(4, {a.id}), TapeEvent::add(4, c)}));
    StageMark changedB = b;
    changedB.content = pen(9).content;
    // Marks are matched by id alone, so changed content under the same id yields no event.
    EXPECT_TRUE(TapeDiff::events({{a, b}}, {{a, changedB}}, 4).isEmpty());
    // The events replay the new board from the old one.
    TapeTrack track({TapeEvent::add(0, a), TapeEvent::add(0, b)}, {});
    for (const TapeEvent& e : TapeDiff::events({{a, b}}, {{c, b}}, 1))
        track.append(e);
    // The kept mark b stays in place and c is added above it, so the order is b, c although the
    // new board lists c first.
    EXPECT_EQ(ids(track.state(1).board), (QList<QUuid>{b.id, c.id}));
}

// The cursor must give the same answer as a full replay for every time asked, in whatever order.
// The events are mixed on purpose: the clear at 5.25 takes mark 10, for example, and the step for
// i = 13 then removes that same mark, which is no longer there.
TEST(TapeCursor, walksForwardAndAgreesWithTheReplay)
{
    QList<TapeEvent> events;
    QList<StageMark> marks;
    for (int i = 0; i < 40; ++i) {
        marks.append(pen(i));
        events.append(TapeEvent::add(i * 0.5, marks.last()));
        if (i % 7 == 6) events.append(TapeEvent::remove(i * 0.5, {marks[i - 3].id}));
        if (i % 11 == 10) events.append(TapeEvent::clear(i * 0.5 + 0.25));
        if (i % 3 == 0) events.append(TapeEvent::pointer(i * 0.5, QPointF(i, i)));
    }
    const TapeTrack track(events, {});
    TapeCursor cursor(track);
    // -1 means that no event has been applied yet.
    EXPECT_EQ(cursor.index(), -1);
    // Covers a time before the first event, repeats, times between events, a jump back from 9 to
    // 2, the last add at 19.5 and a time past the end.
    const double asked[] = {-1, 0, 0, 0.3, 4.25, 4.25, 9, 2, 2.5, 19.5, 30};
    for (double at : asked) {
        EXPECT_EQ(cursor.state(at), track.state(at)) << at;
        EXPECT_EQ(cursor.index(), track.lastIndex(at)) << at;
    }
}

// A hidden pointer is written as an empty object, and the two events at 3 keep their order.
// Removed ids are in uppercase without braces.
TEST(TapeTrackFile, writesTheExactBytes)
{
    StageMark m = pen(1, "{0f8fad5b-d9cb-469f-a165-70867728950e}");
    const TapeTrack track({TapeEvent::add(0, m), TapeEvent::pointer(1.5, QPointF(3, 4.25)),
                           TapeEvent::pointer(2, std::nullopt), TapeEvent::remove(3, {m.id}),
                           TapeEvent::clear(3), TapeEvent::add(4, m, true)},
                          {{2, "Chapter 1"}});
    // The mark's own JSON is inserted as is, so this test fixes the layout of the track and not
    // that of a mark.
    const QByteArray mark = QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray expected =
        R"({"chapters":[{"name":"Chapter 1","t":2}],"events":[{"added":false,"change":{"add":{"_0":)" + mark +
        R"(}},"t":0},{"added":false,"change":{"pointer":{"_0":[3,4.25]}},"t":1.5},)"
        R"({"added":false,"change":{"pointer":{}},"t":2},)"
        R"({"added":false,"change":{"remove":{"_0":["0F8FAD5B-D9CB-469F-A165-70867728950E"]}},"t":3},)"
        R"({"added":false,"change":{"clear":{}},"t":3},{"added":true,"change":{"add":{"_0":)" +
        mark + R"(}},"t":4}]})";
    EXPECT_EQ(track.encoded(), expected);
    EXPECT_EQ(TapeTrack::decoded(expected), track);
    EXPECT_EQ(TapeTrack::decoded(TapeTrack().encoded()), TapeTrack());
}

// Both lists are required, as are an event's time and a true boolean for "added", so 0 is refused.
// Unknown extra keys pass, but a change with no known kind fails. A pointer may lack its point or
// have null there, both meaning hidden, whereas a remove without ids is refused.
TEST(TapeTrackFile, readsStrictly)
{
    struct Case {
        const char* json;
        bool reads;
    };
    const Case cases[] = {
        {R"({"chapters":[],"events":[]})", true},
        {R"({"chapters":[],"events":[],"extra":1})", true},
        {R"({"events":[]})", false},
        {R"({"chapters":[]})", false},
        {R"({"chapters":[{"t":1}],"events":[]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"clear":{}}}]})", false},
        {R"({"chapters":[],"events":[{"added":0,"change":{"clear":{}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"clear":{},"other":1},"t":1}]})", true},
        {R"({"chapters":[],"events":[{"added":false,"change":{"add":{"_0":{}},"clear":{}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"jump":{}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"pointer":{"_0":null}},"t":1}]})", true},
        {R"({"chapters":[],"events":[{"added":false,"change":{"pointer":{"_0":[1]}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"remove":{"_0":["nope"]}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"remove":{}},"t":1}]})", false},
        {R"({"chapters":[],"events":[{"added":false,"change":{"add":{"_0":{"id":"x"}}},"t":1}]})", false},
        {R"([])", false},
        {"{", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapeTrack::decoded(c.json).has_value(), c.reads) << c.json;

    const auto hidden = TapeTrack::decoded(
        R"({"chapters":[],"events":[{"added":false,"change":{"pointer":{"_0":null}},"t":1}]})");
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->events[0], TapeEvent::pointer(1, std::nullopt));
    // Stored order is kept, even out of time order.
    const auto unsorted =
        TapeTrack::decoded(R"({"chapters":[{"name":"B","t":9},{"name":"A","t":1}],"events":[)"
                           R"({"added":false,"change":{"clear":{}},"t":5},)"
                           R"({"added":false,"change":{"pointer":{}},"t":1}]})");
    ASSERT_TRUE(unsorted);
    EXPECT_EQ(unsorted->events[0].t, 5);
    EXPECT_EQ(names(*unsorted), (QList<QString>{"B", "A"}));
}
