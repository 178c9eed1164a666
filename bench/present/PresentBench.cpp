// The mouse tools and the window mirror's chooser against outside programs on the same private
// Xvfb, in one run (a live mirror's CPU is mirror-bench's: another program's window, as users
// mirror one):
// 1. Idle wake-ups with click highlighting and crosshairs on and the pointer still, against
//    xeyes (an event-driven X client); the goal is none.
// 2. Time to the chooser's pictures of 24 windows (340 pixels wide), against a loop of
//    `xwd -id <id>` piped into `convert -resize 340x`.
// Rounds alternate between ours and the anchor; min, median and max are printed.
// Usage: present-bench [rounds] [seconds]
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "bench/present/ProcessFigures.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
using namespace ProcessFigures;

// Context switches of a process (voluntary + involuntary), all its threads.
long switchesOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    long total = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    return total;
}

// Wake-ups of this process's main thread only: Qt's helper threads sleep on their own.
long ownSwitches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    ScreenDisplay display(QSize(1920, 1080));
    if (!display.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", display.error().constData());
        return 1;
    }
    const QByteArray x = display.display();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x));

    // 1. Idle wake-ups.
    {
        X11PointerEvents pointer(x);
        X11Compositing compositing(x);
        HotKeyCenter keys{std::make_shared<FakeGlobalHotKeys>()};
        MouseTools tools(pointer, compositing, keys);
        QProcess xeyes;
        xeyes.setProcessEnvironment(env);
        xeyes.start(QStringLiteral("xeyes"), {});
        const bool anchor = xeyes.waitForStarted(5000);
        runFor(500);
        tools.toggleHighlight();
        tools.toggleCrosshairs();
        runFor(500);
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            const long a = ownSwitches(), b = anchor ? switchesOf(pid_t(xeyes.processId())) : 0;
            runFor(seconds * 1000);
            ours.push_back(double(ownSwitches() - a) / seconds);
            if (anchor) theirs.push_back(double(switchesOf(pid_t(xeyes.processId())) - b) / seconds);
        }
        tools.stopAll();
        xeyes.kill();
        xeyes.waitForFinished();
        const Stat o = stat(ours), t = stat(theirs);
        std::printf("idle wake-ups/s, pointer still (highlight + crosshairs on): ours %.2f/%.2f/%.2f, xeyes "
                    "%.2f/%.2f/%.2f (min/median/max)\n",
                    o.min, o.median, o.max, t.min, t.median, t.max);
    }

    // 2. The chooser's 24 pictures.
    {
        X11WindowCapture capture(x);
        std::vector<quint32> windows;
        for (int i = 0; i < 24; ++i)
            windows.push_back(display.colourWindow(QRect(20 + (i % 6) * 300, 20 + (i / 6) * 250, 280, 230),
                                                   QColor::fromHsv(i * 15, 200, 200)));
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            for (quint32 w : windows)
                Mirrors::look(capture, {w, QRectF(0, 0, 280, 230), 0, 1, "Bench", "Window"}, 340);
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            for (quint32 w : windows) {
                QProcess sh;
                sh.setProcessEnvironment(env);
                sh.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("xwd -silent -id %1 | convert xwd:- -resize 340x png:- > /dev/null")
                              .arg(w)});
                sh.waitForFinished(30000);
            }
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const Stat o = stat(ours), t = stat(theirs);
        std::printf(
            "24 chooser pictures at 340 px, ms: ours %.1f/%.1f/%.1f, xwd | convert %.1f/%.1f/%.1f; ratio "
            "(median) %.1fx\n",
            o.min, o.median, o.max, t.min, t.median, t.max, o.median > 0 ? t.median / o.median : 0);
    }
    return 0;
}
