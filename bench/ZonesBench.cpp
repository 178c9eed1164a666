// The zones tool on a private Xvfb with openbox and one xterm:
// - hot key to frame set: an XTest press of Control-Alt-Super and 1 or 2 until the xterm's
//   outer frame stands in the zone, against `wmctrl -r <window> -e 0,x,y,w,h` from its start
//   until the frame has moved; interleaved, alternating between two places, median of each;
// - one drag motion: what the controller does for a motion event of a drag with the drag key
//   held (pointer, frame, display, zone, overlay);
// - window at a point with 100 other windows on the desktop.
// Usage: zones-bench [rounds]
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Zones/ZoneOverlay.h"
#include "Kettlewing/Zones/Zones.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "Platform/Linux/X11RunningApps.h"
#include "tests/Platform/Keys/XTestClient.h"
#include "tests/Platform/Registry/XServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
using Steady = std::chrono::steady_clock;

// Goes through a floating-point duration, so fractions survive: 1,250 microseconds come out as
// 1.25, where a cast to whole milliseconds would give 1.
double ms(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// In milliseconds. All three are -1 when there was nothing to measure, which no real time can be.
struct Stats {
    double min, median, max;
};

// Sorts its own copy, so the caller's samples keep their order. An even count takes the mean of
// the two middle values: 1, 2, 4, 9 gives 3, while 1, 2, 9 gives 2.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return {-1, -1, -1};
    const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {v.front(), med, v.back()};
}

// Polls without sleeping, since processEvents() returns at once when nothing is pending; a timed
// wait is therefore not rounded up to some sleep interval. Qt events are handled between checks,
// so code that depends on the event loop goes on working meanwhile. The condition is tested first,
// so one that already holds returns true without handling any event. False means the time ran out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The class KwBench is what main looks for among the running apps, so the two must stay the same.
// If xterm can't be started the child leaves through _exit(), which skips the exit handlers and
// stdio buffers copied from the parent; main then notices only that no window appears.
pid_t spawnXterm(const QByteArray& display)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.constData(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("xterm", "xterm", "-class", "KwBench", "-geometry", "60x20+40+40", "-e", "sleep", "600",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Another process with `count` plain mapped windows, each carrying its pid.
pid_t spawnWindows(const QByteArray& display, int count)
{
    // The child opens its own connection after the fork and keeps it while it pauses: the X server
    // destroys a client's windows when its connection closes, so they last until stop() ends the
    // process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c)) ::_exit(1);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // Creates the atom if the server doesn't have it yet (the 0 is only_if_exists). A failed
        // request gives 0, the none atom.
        auto atom = [&](const char* name) {
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            free(r);
            return a;
        };
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        const uint32_t self = uint32_t(::getpid());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = xcb_generate_id(c);
            // A grid of 20 columns, 30 apart, with rows 40 apart, so the windows overlap heavily.
            // Window 45 is in column 5, row 2, at 170,100; the last, 99, is at 590,180 and so asks
            // for space up to 790,330.
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, int16_t(20 + (i % 20) * 30),
                              int16_t(20 + (i / 20) * 40), 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              s->root_visual, 0, nullptr);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmPid, XCB_ATOM_CARDINAL, 32, 1, &self);
            // Placed where asked (USPosition, USSize), so the bottom right corner stays bare.
            const uint32_t hints[18] = {1 | 2, uint32_t(20 + (i % 20) * 30), uint32_t(20 + (i / 20) * 40),
                                        200, 150};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                                32, 18, hints);
            // Instance and class name, each ended by its own zero byte, hence the explicit length:
            // strlen() would stop after the first.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 16,
                                "kwmany\0KwMany\0\0\0");
            xcb_map_window(c, w);
        }
        // xcb only buffers requests; without the flush the process could go to sleep with windows
        // still unsent.
        xcb_flush(c);
        ::pause();
        ::_exit(0);
    }
    return pid;
}

// A failed fork left -1, and kill() with -1 would signal every process the user may signal, so
// only real pids pass. Waiting reaps the child and means that it's gone when this returns.
void stop(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}
} // namespace

// The three measurements share one server, one xterm and one Zones object, and their order
// matters: the hot-key rounds and the drag run while the xterm is the only window made here, and
// the 100 others come last so that they don't weigh on the earlier figures.
int main(int argc, char** argv)
{
    // atoi() gives 0 for text that isn't a number, which becomes one round, so there is at least
    // one sample on each side.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // Has to come before QApplication, which picks its platform plugin when constructed. Qt then
    // doesn't use the X server itself; the classes that need the private one are handed
    // server.display().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    XServer server;
    if (!server.start() || !server.startWindowManager()) {
        std::fprintf(stderr, "couldn't start Xvfb with openbox: %s\n", server.error().constData());
        return 1;
    }
    QApplication app(argc, argv);
    auto windows = std::make_shared<X11RunningApps>(server.display());
    const pid_t term = spawnXterm(server.display());
    std::optional<DesktopWindow> window;
    // The condition fills `window` as it looks, so the test after the wait serves for both
    // outcomes and the wait's own result isn't needed.
    waitUntil(
        [&] {
            for (const RunningApp& a : windows->runningApps())
                if (a.id == QLatin1String("KwBench"))
                    if (auto ws = windows->appWindows(a.pid); !ws.isEmpty()) window = ws.front();
            return bool(window);
        },
        20000);
    if (!window) {
        std::fprintf(stderr, "no xterm window\n");
        return 1;
    }
    // The key press names no window, so the xterm has to have the focus before the rounds begin.
    windows->activateWindow(window->id);
    waitUntil([&] {
        auto f = windows->focusedWindow();
        return f && f->id == window->id;
    });

    // A short connection just to learn the screen's size. `s` points into memory owned by the
    // connection, so the numbers are copied into `screen` before disconnecting.
    xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRectF screen(0, 0, s->width_in_pixels, s->height_in_pixels);
    xcb_disconnect(c);

    HotKeyCenter keys(std::make_shared<X11GlobalHotKeys>(server.display()));
    auto pointer = std::make_shared<FakePointerEvents>();
    // Windows and hot keys are real and go through the X server; the pointer is a fake, so that
    // motions can be fed by a direct call, and the defaults live in memory. `keys` is passed as a
    // plain pointer and `displays` refers to `screen`, so both must outlive `zones`: they are
    // declared earlier and so destroyed later.
    Zones::Services services;
    services.defaults = std::make_shared<MemoryDefaults>();
    services.windows = windows;
    services.pointer = pointer;
    services.keys = &keys;
    services.displays = [&] { return QList<ZoneDisplay>{{QStringLiteral("screen"), screen}}; };
    services.makeOverlay = [](const QRectF& area) -> std::unique_ptr<ZoneOverlayPanel> {
        return std::make_unique<ZoneOverlay>(area);
    };
    Zones zones(services);
    zones.start();
    XTestClient keyboard(server.display().toStdString());
    // Where the frames are expected, worked out for the same display that `displays` reports.
    // Entries 0 and 1 are used below, so the first built-in layout must have at least two zones.
    const std::vector<QRectF> halves =
        ZoneLayout::builtIn().front().zones(zones.area({QStringLiteral("screen"), screen}));
    // Keycodes for 1 and 2, indexed by zone.
    const std::uint8_t digit[2] = {10, 11};

    std::vector<double> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
        const int zone = i % 2;
        auto start = Steady::now();
        keyboard.tap({XTestClient::controlL, XTestClient::altL, XTestClient::superL, digit[zone]});
        // Only the top left corner is compared: an xterm takes its size in whole character cells
        // and may not fill a zone exactly.
        if (!waitUntil([&] {
                auto w = windows->window(window->id);
                return w && w->frame.topLeft() == halves[size_t(zone)].topLeft();
            })) {
            std::fprintf(stderr, "hot key %d: frame not set\n", zone + 1);
            return 1;
        }
        ours.push_back(ms(start, Steady::now()));

        const QRectF before = windows->window(window->id)->frame;
        // The other zone than the one just reached, so a move away from `before` can be seen.
        const QRectF to = halves[size_t(1 - zone)];
        QProcess wmctrl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        wmctrl.setProcessEnvironment(env);
        // Started before the process is, so launching wmctrl counts as part of its time.
        start = Steady::now();
        // With -i the window is given by number and not by title. The leading 0 in the geometry is
        // the gravity, and fractions of a pixel are cut off.
        wmctrl.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"),
                                                QString::number(window->id), QStringLiteral("-e"),
                                                QStringLiteral("0,%1,%2,%3,%4")
                                                    .arg(int(to.x()))
                                                    .arg(int(to.y()))
                                                    .arg(int(to.width()))
                                                    .arg(int(to.height()))});
        if (!waitUntil([&] {
                auto w = windows->window(window->id);
                return w && w->frame.topLeft() != before.topLeft();
            })) {
            std::fprintf(stderr, "wmctrl: frame not set\n");
            return 1;
        }
        // The clock stops at the move; wmctrl's own exit is waited for only afterwards and isn't
        // counted.
        theirs.push_back(ms(start, Steady::now()));
        wmctrl.waitForFinished();
    }
    const Stats a = stats(ours), b = stats(theirs);
    std::printf("hot key to frame set: min %.2f  median %.2f  max %.2f ms\n", a.min, a.median, a.max);
    std::printf("wmctrl to frame set:  min %.2f  median %.2f  max %.2f ms\n", b.min, b.median, b.max);
    // Each figure is divided by its counterpart, not round by round: medians of 2 and 8 ms give
    // 0.25, whichever rounds they came from.
    std::printf("ratio (ours / wmctrl): min %.2f  median %.2f  max %.2f\n", a.min / b.min,
                a.median / b.median, a.max / b.max);

    // Drag motions with the drag key held: the controller's work per event (painting follows in
    // the event loop and is not counted).
    const QRectF frame = windows->window(window->id)->frame;
    // The middle of the top edge, 8 pixels down, where a framed window has its title bar: a frame
    // at 100,50 that is 600 wide gives 400,58.
    const QPointF grab = frame.topLeft() + QPointF(frame.width() / 2, 8);
    keyboard.press(XTestClient::shiftL);
    keyboard.sync();
    pointer->press(grab);
    // No window manager drags the window for a fake pointer, so it's moved by hand, and the wait
    // lets the frame differ from the one at the press before any motion is timed.
    windows->setWindowFrame(window->id, frame.translated(30, 20));
    waitUntil([&] { return windows->window(window->id)->frame.topLeft() != frame.topLeft(); });
    std::vector<double> motion;
    for (int i = 0; i < 200; ++i) {
        // One pixel further right each time, from 0 to 199; the loop ends before the modulus
        // wraps.
        const QPointF at = grab + QPointF(i % 400, 10);
        const auto start = Steady::now();
        pointer->move(at);
        motion.push_back(ms(start, Steady::now()));
    }
    // Read before the release, which ends the drag. It picks the wording of the result, so a run
    // in which the overlay never came up can be told from a full one.
    const bool shown = zones.overlayShown();
    pointer->release(grab);
    keyboard.release(XTestClient::shiftL);
    keyboard.sync();
    const Stats m = stats(motion);
    std::printf("drag motion (key %s): min %.3f  median %.3f  max %.3f ms\n",
                shown ? "held, overlay up" : "not seen held", m.min, m.median, m.max);

    const pid_t many = spawnWindows(server.display(), 100);
    waitUntil([&] { return windows->windows().size() >= 100; }, 15000);
    // Points on the windows and points over the bare desktop (the bottom right corner, which
    // none of the windows reaches), apart: a miss reads every frame of the stacking list. Beside
    // each, interleaved, the same answer from the whole list of windows (`windows`, then the one
    // found read whole), as the window at a point was found before.
    const auto fromWholeList = [&](QPointF p) -> std::optional<DesktopWindow> {
        // The first frame holding the point wins, so this relies on the list running from the top
        // of the stack down.
        for (const DesktopWindow& w : windows->windows()) {
            if (!w.frame.contains(p)) continue;
            // A window of this process hides what lies beneath it, so the answer is none and not
            // the next window down.
            if (w.pid == qint64(::getpid())) return std::nullopt;
            return windows->window(w.id);
        }
        return std::nullopt;
    };
    std::vector<double> hits, misses, wholeHits, wholeMisses;
    int disagreements = 0;
    for (int i = 0; i < 400; ++i) {
        // Odd turns walk over the windows: 1 gives 67,83. Even turns stay within a few pixels of
        // the corner. Odd points reach down to y 429 while the grid asks for space only to 330, so
        // some may find nothing; the times are therefore filed by the answer, not by the kind of
        // point.
        const QPointF p = i % 2 ? QPointF(30 + (i * 37) % 600, 30 + (i * 53) % 400)
                                : QPointF(screen.right() - 1 - i % 7, screen.bottom() - 1 - i % 5);
        auto start = Steady::now();
        const auto found = windows->windowAt(p);
        const double ours = ms(start, Steady::now());
        start = Steady::now();
        const auto whole = fromWholeList(p);
        const double before = ms(start, Steady::now());
        // Compares the windows found and not just whether there was one. A difference is counted
        // and printed but doesn't stop the run.
        if (found != whole) ++disagreements;
        (found ? hits : misses).push_back(ours);
        (whole ? wholeHits : wholeMisses).push_back(before);
    }
    // Counted anew, so the output gives the number really there even if the wait for 100 ran out.
    const qlonglong count = qlonglong(windows->windows().size());
    for (const auto& [name, v] : {std::pair{"on a window", &hits}, std::pair{"over no window", &misses},
                                  std::pair{"on a window, whole list", &wholeHits},
                                  std::pair{"over no window, whole list", &wholeMisses}}) {
        const Stats w = stats(*v);
        std::printf("window at a point, %s (%lld windows, %zu points): min %.3f  median %.3f  max %.3f ms\n",
                    name, count, v->size(), w.min, w.median, w.max);
    }
    std::printf("window at a point: %d of 400 answers differ from the whole list's\n", disagreements);

    // The zones stop while the windows and the server they work on still exist. The helper with
    // the 100 windows pauses for ever, so it has to be ended here.
    zones.stop();
    stop(many);
    stop(term);
    return 0;
}
