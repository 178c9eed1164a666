// The mouse tools and the window mirror against outside programs on the same private Xvfb, in
// one run:
// 1. Idle wake-ups with click highlighting and crosshairs on and the pointer still, against
//    xeyes (an event-driven X client); the goal is none.
// 2. CPU of a mirror of a 1280 × 800 window that changes 30 times a second, against
//    `ffmpeg -f x11grab -window_id <id> -r 30 -f null -` on the same window; then the same
//    window unchanged (the goal is about none).
// 3. Time to the chooser's pictures of 24 windows (340 pixels wide), against a loop of
//    `xwd -id <id>` piped into `convert -resize 340x`.
// Rounds alternate between ours and the anchor; min, median and max are printed.
// Usage: present-bench [rounds] [seconds]
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11WindowCapture.h"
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

struct Stat {
    double min, median, max;
};
Stat stat(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return {-1, -1, -1};
    return {v.front(), v[v.size() / 2], v.back()};
}

// Runs the event loop, sleeping while nothing happens (one timer ends it).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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

// CPU seconds (user + system) of a process.
double cpuOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double ownCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Repaints a window in alternating colours `fps` times a second, from a connection of its own.
class Painter {
public:
    Painter(const QByteArray& display, quint32 window, int fps) : m_window(window), m_fps(fps)
    {
        m_c = xcb_connect(display.constData(), nullptr);
        m_thread = std::thread([this] { run(); });
    }
    ~Painter()
    {
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_c);
    }

private:
    void run()
    {
        std::uint32_t pixel = 0;
        while (!m_stop) {
            pixel = pixel == 0x204080 ? 0x804020 : 0x204080;
            xcb_change_window_attributes(m_c, m_window, XCB_CW_BACK_PIXEL, &pixel);
            xcb_clear_area(m_c, 0, m_window, 0, 0, 0, 0);
            xcb_flush(m_c);
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / m_fps));
        }
    }
    xcb_connection_t* m_c;
    quint32 m_window;
    int m_fps;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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

    // 2. A mirror of a window changing at 30 fps, and of the same window unchanged.
    {
        X11WindowCapture capture(x);
        FakeRunningApps apps;
        Mirrors mirrors(capture, apps);
        const quint32 window = display.colourWindow(QRect(100, 100, 1280, 800), QColor(32, 64, 128));
        MirrorSource source{
            {window, QRectF(100, 100, 1280, 800), 0, 1, "Bench", "Window"}, QSizeF(1280, 800), {}};
        std::vector<double> ours, theirs, still;
        quint64 frames = 0;
        for (int r = 0; r < rounds; ++r) {
            {
                Painter painter(x, window, 30);
                MirrorWindow* m = mirrors.mirror(source, QRectF());
                runFor(300);
                const double a = ownCpu();
                const quint64 f = capture.framesRead();
                runFor(seconds * 1000);
                ours.push_back((ownCpu() - a) / seconds * 100);
                frames = capture.framesRead() - f;
                m->close();
                QProcess ffmpeg;
                ffmpeg.setProcessEnvironment(env);
                ffmpeg.start(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-loglevel"), QStringLiteral("quiet"), QStringLiteral("-f"),
                              QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("30"),
                              QStringLiteral("-window_id"), QString::number(window), QStringLiteral("-i"),
                              QString::fromLatin1(x), QStringLiteral("-f"), QStringLiteral("null"),
                              QStringLiteral("-")});
                if (ffmpeg.waitForStarted(5000)) {
                    runFor(300);
                    const double b = cpuOf(pid_t(ffmpeg.processId()));
                    runFor(seconds * 1000);
                    theirs.push_back((cpuOf(pid_t(ffmpeg.processId())) - b) / seconds * 100);
                    ffmpeg.kill();
                    ffmpeg.waitForFinished();
                }
            }
            MirrorWindow* m = mirrors.mirror(source, QRectF());
            runFor(300);
            const double a = ownCpu();
            runFor(seconds * 1000);
            still.push_back((ownCpu() - a) / seconds * 100);
            m->close();
        }
        const Stat o = stat(ours), t = stat(theirs), s = stat(still);
        std::printf("mirror of 1280x800 changing at 30 fps, %% of a core: ours %.1f/%.1f/%.1f (%.0f "
                    "frames/s), ffmpeg "
                    "x11grab %.1f/%.1f/%.1f; unchanged window: ours %.2f/%.2f/%.2f\n",
                    o.min, o.median, o.max, double(frames) / seconds, t.min, t.median, t.max, s.min, s.median,
                    s.max);
        display.destroyWindow(window);
    }

    // 3. The chooser's 24 pictures.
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
