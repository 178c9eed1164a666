// One stroke step of the Stage, timed: `bin/stage-stroke-bench [steps]`.
//  - The Stage open on two 1920 × 1080 monitors (offscreen), with 0, 500 and 5,000 marks on the
//    board; one step is a drag move on the right monitor (the pen's mark in progress grows by a
//    point) and the windows painting what changed, with and without a compositor (shaped
//    overlays leave the mark in progress to a small window of its own). Goal: under a frame
//    (16 ms) at the median.
//  - Undo, erase and clear with 5,000 marks on the board: the change and the windows painting
//    what it changed, with and without a compositor. Goal: under a frame (16 ms) at the median.
//  - Idle: with the Stage open, ten marks pinned to ten still windows and nothing moving, the
//    wake-ups of the process over three seconds (voluntary context switches), next to the same
//    count with no Stage open.
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StageSpace.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/QtImageDecoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char* config = R"({"screens": [
  {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "right", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

StageMark randomMark(QRandomGenerator& random, int i)
{
    const auto at = [&] { return QPointF(random.bounded(3840.0), random.bounded(1080.0)); };
    if (i % 7 == 6) return StageMark::make(StampMark{QStringLiteral("tick"), at(), 64, 0, StageColor()});
    InkStroke ink;
    ink.kind = InkStroke::allKinds[size_t(i % 5)];
    ink.width = 4;
    QPointF p = at();
    const int points = ink.kind == InkStroke::Kind::pen || ink.kind == InkStroke::Kind::highlighter ? 40 : 2;
    for (int k = 0; k < points; ++k) {
        ink.points << p;
        p += QPointF(random.bounded(12.0) - 6, random.bounded(12.0) - 6);
    }
    return StageMark::make(ink);
}

long voluntarySwitches()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
    return -1;
}

long idleWakeups(int ms)
{
    QCoreApplication::processEvents();
    const long before = voluntarySwitches();
    QTest::qWait(ms);
    return voluntarySwitches() - before;
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString configPath = folder.filePath(QStringLiteral("screens.json"));
    {
        QFile f(configPath);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(config);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configPath));
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(10, atoi(argv[1])) : 200;

    auto apps = std::make_shared<FakeRunningApps>();
    apps->ownPid = QCoreApplication::applicationPid();
    auto pointer = std::make_shared<FakePointerEvents>();
    StampLibrary library(fs::path(folder.path().toStdString()) / "Stamps",
                         std::make_shared<LinuxFileOperations>(),
                         std::make_shared<FakeTrash>(fs::path(folder.path().toStdString()) / "Trash"),
                         std::make_shared<QtImageDecoder>());

    std::printf(
        "stroke step (drag move + what it changed painted at once), ms over %d steps: min / median / max\n",
        steps);
    auto compositor = std::make_shared<FakeCompositing>();
    for (const bool compositing : {true, false}) {
        compositor->blending = compositing;
        for (const int count : {0, 500, 5000}) {
            StageController stage({std::make_shared<MemoryDefaults>(), apps, pointer, &library, compositor});
            stage.open();
            QRandomGenerator random(17);
            for (int i = 0; i < count; ++i)
                stage.add(randomMark(random, i));
            QCoreApplication::processEvents();
            for (StageOverlayWindow* w : stage.overlays())
                w->repaint();
            StageOverlayWindow* right = stage.overlays().value(1);
            if (!right) return 1;
            std::vector<double> times;
            QElapsedTimer timer;
            const QPointF start(2600, 500);
            for (int i = 0; i < steps; ++i) {
                const QPointF at = start + QPointF(i % 400, (i * 7) % 200);
                timer.start();
                right->dragChanged(start, at, false);
                // What the step changed, painted now rather than at the next frame: both whole
                // overlays over a compositor (an upper bound: they paint only the mark's box),
                // the mark's own small window when shaped.
                QCoreApplication::processEvents();
                if (compositing) {
                    for (StageOverlayWindow* w : stage.overlays())
                        w->repaint();
                } else if (QWidget* ink = right->inkWindow()) {
                    ink->repaint();
                }
                times.push_back(timer.nsecsElapsed() / 1e6);
            }
            right->dragEnded();
            const Stats s = stats(times);
            std::printf("  %-12s %5d marks: %7.3f / %7.3f / %7.3f\n", compositing ? "compositor" : "shaped",
                        count, s.min, s.median, s.max);
            stage.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Undo, erase and clear with 5,000 marks.
    const int rounds = std::max(5, steps / 10);
    std::printf("undo, erase or clear with 5000 marks (the change + what it changed painted at once), "
                "ms over %d rounds: min / median / max\n",
                rounds);
    for (const bool compositing : {true, false}) {
        compositor->blending = compositing;
        StageController stage({std::make_shared<MemoryDefaults>(), apps, pointer, &library, compositor});
        stage.open();
        QRandomGenerator random(17);
        for (int i = 0; i < 5000; ++i)
            stage.add(randomMark(random, i));
        // Over a compositor both windows painted whole (an upper bound: they paint only what
        // changed); shaped, the windows painted where the mark was, as a whole paint is clipped
        // to a shape of thousands of marks.
        const auto paintNow = [&](const QList<StageMark>& gone) {
            QCoreApplication::processEvents();
            QRectF where;
            for (const StageMark& m : gone)
                where |= m.bounds().value_or(QRectF()).adjusted(-64, -64, 64, 64);
            for (StageOverlayWindow* w : stage.overlays()) {
                if (compositing || gone.isEmpty())
                    w->repaint();
                else if (const QRect local =
                             where.translated(-w->screenFrame().topLeft()).toAlignedRect() & w->rect();
                         !local.isEmpty())
                    w->repaint(local);
            }
        };
        // The marks on the board before that are no longer there.
        const auto goneSince = [&](const QList<StageMark>& before) {
            QSet<QUuid> now;
            for (const StageMark& m : stage.board().marks)
                now.insert(m.id);
            QList<StageMark> gone;
            for (const StageMark& m : before)
                if (!now.contains(m.id)) gone << m;
            return gone;
        };
        paintNow({});
        std::vector<double> undo, erase, clear;
        QElapsedTimer timer;
        for (int r = 0; r < rounds; ++r) {
            const StageMark added = randomMark(random, r);
            stage.add(added);
            paintNow({});
            timer.start();
            stage.undo();
            paintNow({added});
            undo.push_back(timer.nsecsElapsed() / 1e6);

            // A mark in the middle of the board, rubbed out where it starts; then put back.
            const StageMark& middle = stage.board().marks[stage.board().marks.size() / 2];
            const QPointF at = middle.ink() ? middle.ink()->points.value(0) : middle.stamp()->center;
            const QList<StageMark> before = stage.board().marks;
            timer.start();
            stage.erase(at);
            paintNow(goneSince(before));
            erase.push_back(timer.nsecsElapsed() / 1e6);
            stage.undo();
            paintNow({});
        }
        for (int r = 0; r < std::min(rounds, 10); ++r) {
            timer.start();
            stage.clear();
            paintNow({});
            clear.push_back(timer.nsecsElapsed() / 1e6);
            stage.undo();
            paintNow({});
        }
        for (const auto& [name, times] : {std::pair{"undo", &undo}, {"erase", &erase}, {"clear", &clear}}) {
            const Stats s = stats(*times);
            std::printf("  %-12s %-6s %7.3f / %7.3f / %7.3f\n", compositing ? "compositor" : "shaped", name,
                        s.min, s.median, s.max);
        }
        stage.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Idle.
    const long bare = idleWakeups(3000);
    for (quint32 id = 1; id <= 10; ++id)
        apps->desktopWindows.append(
            {id, QRectF(100.0 * id, 50.0 * id, 300, 200), 0, 4242, QStringLiteral("w"), QStringLiteral("w")});
    StageController stage({std::make_shared<MemoryDefaults>(), apps, pointer, &library, nullptr});
    stage.open();
    stage.setPin(true);
    for (quint32 id = 1; id <= 10; ++id) {
        InkStroke ink;
        ink.points = {QPointF(100.0 * id + 10, 50.0 * id + 10), QPointF(100.0 * id + 50, 50.0 * id + 30)};
        stage.add(StageMark::make(ink));
    }
    const int framesBefore = apps->framesAsked;
    const long open = idleWakeups(3000);
    std::printf("idle wake-ups over 3 s: no Stage %ld, Stage open with 10 pinned still windows %ld "
                "(window frames asked meanwhile: %d)\n",
                bare, open, apps->framesAsked - framesBefore);
    return 0;
}
