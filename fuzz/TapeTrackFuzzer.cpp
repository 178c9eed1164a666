// A lesson tape's track file, read as the store reads it. A track that reads writes back to
// the same bytes; the forward replay agrees with the replay from the start; the operations the
// player runs on it keep times in order.
#include "KettlewingKit/Tape/TapeTrack.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto track = TapeTrack::decoded(input);
    if (!track) return 0;

    const QByteArray written = track->encoded();
    const auto again = TapeTrack::decoded(written);
    check(again && again->encoded() == written, "a track doesn't read back to itself", input);

    // Times to ask at: every event's and chapter's, around them, in order and back again.
    QList<double> times{-1, 0};
    for (const TapeEvent& e : track->events)
        times << e.t << e.t + 0.001;
    for (const TapeChapter& c : track->chapters)
        times << c.t;
    std::sort(times.begin(), times.end());
    TapeCursor cursor(*track);
    for (double t : times) {
        check(cursor.state(t) == track->state(t), "the cursor disagrees with the replay", input);
        check(cursor.index() == track->lastIndex(t), "the cursor's index is wrong", input);
    }
    if (!times.isEmpty())
        check(cursor.state(times.first()) == track->state(times.first()), "a step back", input);

    const auto ordered = [](const TapeTrack& t) {
        return std::is_sorted(t.events.begin(), t.events.end(),
                              [](const TapeEvent& a, const TapeEvent& b) { return a.t < b.t; }) &&
               std::is_sorted(t.chapters.begin(), t.chapters.end(),
                              [](const TapeChapter& a, const TapeChapter& b) { return a.t < b.t; });
    };
    const TapeTrack sorted(track->events, track->chapters);
    check(ordered(sorted), "init didn't sort", input);

    TapeTrack edited = sorted;
    const double at = times.value(times.size() / 2, 0);
    edited.addChapter(at);
    edited.addChapter(at + 3, QStringLiteral("Chapter 7"));
    edited.removeChapter(at + 0.25);
    StageMark mark = StageMark::make(InkStroke{});
    const TapeTrack stepped = edited.intervening(at, {mark});
    check(ordered(stepped), "stepping in broke the order", input);
    check(stepped.events.size() == sorted.events.size() + 1, "stepping in lost an event", input);
    const QList<double> additions = stepped.additions();
    check(std::is_sorted(additions.begin(), additions.end()), "additions out of order", input);
    edited.append(TapeEvent::clear(-5));
    check(ordered(edited), "append went back in time", input);
    (void)edited.chapterBefore(at);
    (void)edited.chapterAfter(at);
    (void)TapeDiff::events(track->state(at).board, stepped.state(at).board, at);
    return 0;
}
