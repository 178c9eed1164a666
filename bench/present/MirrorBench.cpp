// A live mirror of another program's 1280 × 800 window that changes 30 times a second, the way a
// user runs it: the app on a real X server (Xvfb with openbox), the mirror opened as "Mirror All
// of It" opens it, the window painted by a process of its own. Anchor, in the same run and
// interleaved round by round: `ffmpeg -f x11grab -framerate 30 -window_id <id> -f null -` on the
// same window. CPU in % of a core (user + system, every thread) over each round; min/median/max
// and the ratio per round, for two windows; beside them the X server's CPU over the same rounds
// (Xvfb draws the picture for one side and copies it out for the other):
//   whole: every pixel changes each frame (a video, a slide transition);
//   part:  a 320 × 200 block moves over a still page (a cursor, a progress bar, an animation).
// Usage: mirror-bench [rounds] [seconds]
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "bench/present/ProcessFigures.h"
#include "tests/support/XSession.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace ProcessFigures;

// The other program: a 1280 × 800 window it paints 30 times a second until killed. Its id goes
// to stdout once the window is mapped.
int animate(const std::string& mode)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {0x303840, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 1280, 800, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "Animation";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                        title);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("%u\n", w);
    std::fflush(stdout);
    const bool whole = mode == "whole";
    std::uint32_t tick = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        ++tick;
        if (whole) {
            const std::uint32_t pixel = (tick & 1) ? 0x204080 : 0x804020;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t all{0, 0, 1280, 800};
            xcb_poly_fill_rectangle(c, w, gc, 1, &all);
        } else {
            // The block leaves its last place and takes its next one.
            const int x0 = int((tick - 1) * 8 % 960), x1 = int(tick * 8 % 960);
            std::uint32_t pixel = 0x303840;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t old{std::int16_t(x0), 300, 320, 200};
            xcb_poly_fill_rectangle(c, w, gc, 1, &old);
            pixel = 0xe0a020 + (tick % 32);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t now{std::int16_t(x1), 300, 320, 200};
            xcb_poly_fill_rectangle(c, w, gc, 1, &now);
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c)) return 0;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            std::free(e);
        next += std::chrono::microseconds(1000000 / 30);
        std::this_thread::sleep_until(next);
    }
}

struct Animation {
    QProcess process;
    quint32 window = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--animate") == 0) return animate(argv[2]);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 4;

    XSession::Options options;
    options.screens = {QSize(1920, 1080)};
    options.windowManager = true;
    XSession session(options);
    if (!session.start()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(session.error()));
        return 1;
    }
    session.exportToProcess();
    QApplication app(argc, argv);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    const pid_t server = childNamed("Xvfb");
    X11WindowCapture capture(session.display());
    FakeRunningApps apps;
    Mirrors mirrors(capture, apps);

    for (const char* mode : {"whole", "part"}) {
        QProcess painter;
        painter.setProcessEnvironment(env);
        painter.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--animate"), QString::fromLatin1(mode)});
        if (!painter.waitForReadyRead(5000)) {
            std::fprintf(stderr, "the animated window never came\n");
            return 1;
        }
        const quint32 window = painter.readLine().trimmed().toUInt();
        runFor(500);
        MirrorSource source;
        source.window.id = window;
        source.window.title = QStringLiteral("Animation");
        source.window.appName = QStringLiteral("Bench");
        source.window.frame = QRectF(40, 40, 1280, 800);
        source.size = QSizeF(1280, 800);
        std::vector<double> ours, theirs, rate, ourServer, theirServer;
        const auto frames = [&] { return capture.framesRead() + capture.framesShown(); };
        bool presented = true;
        for (int r = 0; r < rounds; ++r) {
            {
                // What "Mirror All of It" does with the chosen window.
                MirrorWindow* m = mirrors.mirror(source, QRectF());
                presented = presented && m->presented();
                runFor(500);
                const double a = ownCpu(), x = cpuOf(server);
                const quint64 f = frames();
                runFor(seconds * 1000);
                ours.push_back((ownCpu() - a) / seconds * 100);
                ourServer.push_back((cpuOf(server) - x) / seconds * 100);
                rate.push_back(double(frames() - f) / seconds);
                m->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            QProcess ffmpeg;
            ffmpeg.setProcessEnvironment(env);
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-loglevel"), QStringLiteral("quiet"), QStringLiteral("-f"),
                          QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("30"),
                          QStringLiteral("-window_id"), QString::number(window), QStringLiteral("-i"),
                          QString::fromLatin1(session.display()), QStringLiteral("-f"),
                          QStringLiteral("null"), QStringLiteral("-")});
            if (!ffmpeg.waitForStarted(5000)) {
                std::fprintf(stderr, "no ffmpeg\n");
                return 1;
            }
            runFor(500);
            const double b = cpuOf(pid_t(ffmpeg.processId())), x = cpuOf(server);
            runFor(seconds * 1000);
            theirs.push_back((cpuOf(pid_t(ffmpeg.processId())) - b) / seconds * 100);
            theirServer.push_back((cpuOf(server) - x) / seconds * 100);
            ffmpeg.kill();
            ffmpeg.waitForFinished();
        }
        painter.kill();
        painter.waitForFinished();
        const Stat o = stat(ours), t = stat(theirs), f = stat(rate);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
            ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : -1);
        const Stat q = stat(ratios), os = stat(ourServer), ts = stat(theirServer);
        std::printf("mirror of a 1280x800 window at 30 fps (%s changes), %% of a core: ours %.1f/%.1f/%.1f "
                    "(%.0f frames/s, %s), ffmpeg x11grab %.1f/%.1f/%.1f; ratio per round %.2f/%.2f/%.2f "
                    "(min/median/max); X server meanwhile: ours %.1f/%.1f/%.1f, ffmpeg's %.1f/%.1f/%.1f\n",
                    mode, o.min, o.median, o.max, f.median, presented ? "drawn by the X server" : "streamed",
                    t.min, t.median, t.max, q.min, q.median, q.max, os.min, os.median, os.max, ts.min,
                    ts.median, ts.max);
        std::fflush(stdout);
    }
    return 0;
}
