// The board at a moment of a lesson tape, timed: `bin/tape-replay-bench [rounds]`.
// Tracks of 10,000 and 100,000 events (marks added and removed, the board cleared now and
// then, the pointer four times a second) are asked for their state at 300 moments in order,
// as the player and the export ask while a tape runs: by replaying from the start each time
// (`TapeTrack::state`) and by the forward cursor (`TapeCursor`). Rounds interleave the two.
#include "KettlewingKit/Tape/TapeTrack.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
TapeTrack makeTrack(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    TapeTrack track;
    QList<QUuid> onBoard;
    double t = 0;
    for (int i = 0; i < count; ++i) {
        t += 0.25;
        const int pick = random.bounded(100);
        if (pick < 45) {
            track.append(TapeEvent::pointer(t, QPointF(random.bounded(1920), random.bounded(1080))));
        } else if (pick < 90 || onBoard.isEmpty()) {
            InkStroke s;
            for (int p = 0; p < 40; ++p)
                s.points.append(QPointF(random.bounded(1920), random.bounded(1080)));
            const StageMark mark = StageMark::make(s);
            onBoard.append(mark.id);
            track.append(TapeEvent::add(t, mark));
        } else if (pick < 99) {
            const qsizetype at = random.bounded(int(onBoard.size()));
            track.append(TapeEvent::remove(t, {onBoard.takeAt(at)}));
        } else {
            onBoard.clear();
            track.append(TapeEvent::clear(t));
        }
    }
    return track;
}

struct Stats {
    std::vector<double> v;
    double at(double q)
    {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
    }
};
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
    constexpr int queries = 300;
    std::printf("%d rounds, %d moments in order per round\n", rounds, queries);
    for (int count : {10000, 100000}) {
        const TapeTrack track = makeTrack(count, 7);
        const double end = track.events.last().t;
        std::vector<double> times;
        for (int q = 0; q < queries; ++q)
            times.push_back(end * q / (queries - 1));
        Stats replay, cursor, ratio;
        size_t check = 0;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer clock;
            clock.start();
            for (double t : times)
                check += size_t(track.state(t).board.marks.size());
            const double a = double(clock.nsecsElapsed()) / 1e6;
            clock.restart();
            TapeCursor walk(track);
            for (double t : times)
                check -= size_t(walk.state(t).board.marks.size());
            const double b = double(clock.nsecsElapsed()) / 1e6;
            replay.v.push_back(a);
            cursor.v.push_back(b);
            ratio.v.push_back(a / std::max(b, 1e-6));
        }
        if (check != 0) std::fprintf(stderr, "the cursor and the replay disagree\n");
        std::printf("%6d events  replay  min %9.2f  median %9.2f  max %9.2f ms\n", count, replay.at(0),
                    replay.at(0.5), replay.at(1));
        std::printf("%6d events  cursor  min %9.2f  median %9.2f  max %9.2f ms\n", count, cursor.at(0),
                    cursor.at(0.5), cursor.at(1));
        std::printf("%6d events  replay / cursor: min %.1f  median %.1f  max %.1f\n", count, ratio.at(0),
                    ratio.at(0.5), ratio.at(1));
    }
    return 0;
}
