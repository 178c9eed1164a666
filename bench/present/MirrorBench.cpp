// A live mirror of another program's 1920 × 1080 window that changes 30 times a second, the way a
// user runs it, on two desktops in one run, interleaved round by round:
// - X11: Xvfb with openbox; the window an X client's, painted by the X server; the mirror opened
//   as "Mirror All of It" opens it. Anchor: `ffmpeg -f x11grab -framerate 30 -window_id <id>
//   -f null -` on the same window.
// - sway: headless (pixman, no GPU) as a user who is not root, with xdg-desktop-portal, PipeWire
//   and WirePlumber on a bus of its own; the window a native Wayland client's (wl_shm), floated
//   at 1920 × 1080 on a 2576 × 1440 output; the mirror, as in a sway session, on Xwayland, fed by
//   the ScreenCast portal through PipeWire and cut to the window's frame, its panel on a second
//   output (a projector's), so the cast of the first carries the window's changes and not the
//   mirror's own (which would double the stream's frames). Anchor: GStreamer's
//   `pipewiresrc fd=<the portal's remote> path=<node> ! videoconvert ! fakesink`, on a portal
//   session of its own: the standard consumer of a portal stream, reading the same stream the
//   mirror reads. ffmpeg 5.1 (Debian 12) has no PipeWire input, and wf-recorder reads
//   wlr-screencopy, not the portal.
//   The portal's cast: where xdg-desktop-portal-wlr can cast (a GPU render node), that backend;
//   without one, where it can't, the tests' backend (tests/support/ScreenCastBackend.h) in its
//   screencopy mode: sway copies its whole output into shared memory each time the output
//   changed, and the backend sends that picture in the stream: the real window's pixels, at the
//   window's 30 fps, for a few ms of sway's and the backend's time a frame (grim, a process and
//   an encoding a picture, manages a few a second). The stream is the whole output, as
//   xdg-desktop-portal-wlr's is; the mirror keeps the window's part, gst reads all of it (and
//   copies nothing: pipewiresrc wraps the mapped buffer, videoconvert passes it to fakesink).
// Two windows each:
//   whole: every pixel changes each frame (a video, a slide transition);
//   part:  a 320 × 200 block moves over a still page (a cursor, a progress bar, an animation).
// CPU in % of a core (user + system, every thread, to the nanosecond) of the mirror's process
// and of the anchor over each round; min/median/max, the ratio per round, and the goal's ratio:
// the mirror on sway over the mirror on X11, round by round. Beside them what else worked for
// it: the X server (Xvfb draws the window for both sides and copies it out for ffmpeg, or draws
// it into the mirror), sway and its Xwayland (composite the window; Xwayland shows the mirror,
// drawing it from the cast's shared memory where it can), the cast's source (the backend and the
// PipeWire daemon).
// Usage: mirror-bench [rounds] [seconds]   (as root it runs itself as the tests' user)
#include "Kettlewing/Mirror/MirrorWindow.h"
#include "Kettlewing/Mirror/Mirrors.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PortalScreenCast.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"
#include "bench/present/ProcessFigures.h"
#include "tests/support/ScreenCastBackend.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"
#include "tests/support/XSession.h"
#include "xdg-shell-client-protocol.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

using namespace ProcessFigures;

constexpr int windowWidth = 1920, windowHeight = 1080;
// Room beside the window for the mirror's panel, which the output's cast would show otherwise.
constexpr int screenWidth = 2576, screenHeight = 1440;
constexpr int mirrorX = 1936, mirrorY = 40;
const char* const appId = "kw-bench-animation";

// What each frame changes, the same on both desktops: the whole window's colour, or a block
// that leaves its last place and takes its next one.
struct Change {
    bool whole;
    std::uint32_t tick = 0;
    std::uint32_t colour() const
    {
        return whole ? ((tick & 1) ? 0x204080 : 0x804020) : 0xe0a020 + (tick % 32);
    }
    int blockX(std::uint32_t t) const { return int(t * 8 % 1600); }
};
constexpr std::uint32_t page = 0x303840;
constexpr int blockY = 440, blockW = 320, blockH = 200;

// The X11 program: a window it paints 30 times a second through the X server until killed. Its
// id goes to stdout once the window is mapped.
int animateX11(const std::string& mode)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {page, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, windowWidth, windowHeight, 0,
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
    Change change{mode == "whole"};
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        ++change.tick;
        std::uint32_t pixel = change.colour();
        if (change.whole) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t all{0, 0, windowWidth, windowHeight};
            xcb_poly_fill_rectangle(c, w, gc, 1, &all);
        } else {
            std::uint32_t background = page;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &background);
            const xcb_rectangle_t old{std::int16_t(change.blockX(change.tick - 1)), blockY, blockW, blockH};
            xcb_poly_fill_rectangle(c, w, gc, 1, &old);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t now{std::int16_t(change.blockX(change.tick)), blockY, blockW, blockH};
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

// The Wayland program: a native xdg-shell window of shared-memory buffers it paints 30 times a
// second, each commit damaging what changed, until killed. Says "mapped" once configured.
struct WaylandPainter {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    bool configured = false;
    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
        bool busy = false;
        int blockAt = -1; // where this buffer's block was drawn
    };
    Buffer buffers[3];
};

void fill(std::uint32_t* pixels, int x, int y, int w, int h, std::uint32_t colour)
{
    for (int row = y; row < y + h; ++row)
        std::fill_n(pixels + std::size_t(row) * windowWidth + x, w, colour);
}

int animateWayland(const std::string& mode)
{
    WaylandPainter p;
    p.display = wl_display_connect(nullptr);
    if (!p.display) return 1;
    wl_registry* registry = wl_display_get_registry(p.display);
    static const wl_registry_listener registryListener{
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
            auto* self = static_cast<WaylandPainter*>(data);
            if (std::strcmp(interface, wl_compositor_interface.name) == 0)
                self->compositor =
                    static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
            else if (std::strcmp(interface, wl_shm_interface.name) == 0)
                self->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
            else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
                self->shell = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &registryListener, &p);
    wl_display_roundtrip(p.display);
    if (!p.compositor || !p.shm || !p.shell) return 1;
    static const xdg_wm_base_listener shellListener{
        [](void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }};
    xdg_wm_base_add_listener(p.shell, &shellListener, nullptr);

    const std::size_t bytes = std::size_t(windowWidth) * windowHeight * 4;
    const int fd = ::memfd_create("kw-bench-animation", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes * 3)) != 0) return 1;
    auto* memory =
        static_cast<std::uint8_t*>(::mmap(nullptr, bytes * 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (memory == MAP_FAILED) return 1;
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, int32_t(bytes * 3));
    static const wl_buffer_listener bufferListener{
        [](void* data, wl_buffer*) { static_cast<WaylandPainter::Buffer*>(data)->busy = false; }};
    for (int i = 0; i < 3; ++i) {
        WaylandPainter::Buffer& b = p.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(pool, int32_t(bytes) * i, windowWidth, windowHeight,
                                             windowWidth * 4, WL_SHM_FORMAT_XRGB8888);
        b.pixels = reinterpret_cast<std::uint32_t*>(memory + bytes * std::size_t(i));
        fill(b.pixels, 0, 0, windowWidth, windowHeight, page);
        wl_buffer_add_listener(b.buffer, &bufferListener, &b);
    }

    wl_surface* surface = wl_compositor_create_surface(p.compositor);
    xdg_surface* xsurface = xdg_wm_base_get_xdg_surface(p.shell, surface);
    static const xdg_surface_listener surfaceListener{[](void* data, xdg_surface* s, uint32_t serial) {
        xdg_surface_ack_configure(s, serial);
        static_cast<WaylandPainter*>(data)->configured = true;
    }};
    xdg_surface_add_listener(xsurface, &surfaceListener, &p);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xsurface);
    static const xdg_toplevel_listener toplevelListener = [] {
        xdg_toplevel_listener l{};
        l.configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {};
        l.close = [](void*, xdg_toplevel*) {};
        l.configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {};
        l.wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {};
        return l;
    }();
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_app_id(toplevel, appId);
    xdg_toplevel_set_title(toplevel, "Animation");
    // Of one size only, which sway floats at that size.
    xdg_toplevel_set_min_size(toplevel, windowWidth, windowHeight);
    xdg_toplevel_set_max_size(toplevel, windowWidth, windowHeight);
    wl_surface_commit(surface);
    while (!p.configured)
        if (wl_display_dispatch(p.display) < 0) return 1;
    std::printf("mapped\n");
    std::fflush(stdout);

    Change change{mode == "whole"};
    int lastBlock = -1;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        WaylandPainter::Buffer* b = nullptr;
        for (auto& candidate : p.buffers)
            if (!candidate.busy) {
                b = &candidate;
                break;
            }
        if (b) {
            ++change.tick;
            if (change.whole) {
                fill(b->pixels, 0, 0, windowWidth, windowHeight, change.colour());
                wl_surface_damage_buffer(surface, 0, 0, windowWidth, windowHeight);
            } else {
                // This buffer's old block goes; the frame differs from the last one shown where
                // the last block was and where the new one is.
                if (b->blockAt >= 0) fill(b->pixels, b->blockAt, blockY, blockW, blockH, page);
                const int x = change.blockX(change.tick);
                fill(b->pixels, x, blockY, blockW, blockH, change.colour());
                b->blockAt = x;
                if (lastBlock >= 0) wl_surface_damage_buffer(surface, lastBlock, blockY, blockW, blockH);
                wl_surface_damage_buffer(surface, x, blockY, blockW, blockH);
                lastBlock = x;
            }
            wl_surface_attach(surface, b->buffer, 0, 0);
            b->busy = true;
            wl_surface_commit(surface);
        }
        if (wl_display_flush(p.display) < 0) return 0;
        next += std::chrono::microseconds(1000000 / 30);
        // Events (buffer releases, pings) until the next frame is due.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next - std::chrono::steady_clock::now());
            while (wl_display_prepare_read(p.display) != 0)
                wl_display_dispatch_pending(p.display);
            pollfd poller{wl_display_get_fd(p.display), POLLIN, 0};
            if (left.count() > 0 && ::poll(&poller, 1, int(left.count())) > 0) {
                if (wl_display_read_events(p.display) < 0) return 0;
                wl_display_dispatch_pending(p.display);
            } else {
                wl_display_cancel_read(p.display);
            }
            if (std::chrono::steady_clock::now() >= next) break;
        }
    }
}

// Counts the frames a capture hands over or has drawn, whichever way it shows them.
class CountedCapture : public WindowCapture {
public:
    explicit CountedCapture(WindowCapture& inner) : m_inner(inner) {}
    quint64 frames = 0;
    std::optional<QSize> size(quint32 window) override { return m_inner.size(window); }
    QImage still(quint32 window, int width) override { return m_inner.still(window, width); }
    bool framesKept() const override { return m_inner.framesKept(); }
    std::shared_ptr<void> stream(quint32 window, const QRect& source, int maxFps, Listener listener,
                                 QString* error) override
    {
        auto frame = std::move(listener.frame);
        listener.frame = [this, frame](const QImage& image, const QRect& changed) {
            ++frames;
            if (frame) frame(image, changed);
        };
        return m_inner.stream(window, source, maxFps, std::move(listener), error);
    }
    std::unique_ptr<Presentation> present(quint32 window, const QRect& source, quint32 host,
                                          const QRect& area, int maxFps, PresentListener listener,
                                          QString* error) override
    {
        auto shown = std::move(listener.shown);
        listener.shown = [this, shown](const QRect& drawn, int pictures) {
            frames += quint64(pictures);
            if (shown) shown(drawn, pictures);
        };
        return m_inner.present(window, source, host, area, maxFps, std::move(listener), error);
    }

private:
    WindowCapture& m_inner;
};

// The mirror's process, the app's own backends of the desktop it is started in: opens the
// mirror of window `id` at `frame`, says "ready" once frames come, and at "q" on its input says
// how many came since and whether the window system drew them, and ends.
int mirrorHost(int argc, char** argv, quint32 id, const QRectF& frame)
{
    QApplication app(argc, argv);
    Platform::installLinuxBackends();
    CountedCapture capture(Platform::get<WindowCapture>());
    Mirrors mirrors(capture, Platform::get<RunningApps>());
    MirrorSource source;
    source.window.id = id;
    source.window.title = QStringLiteral("Animation");
    source.window.appName = QStringLiteral("Bench");
    source.window.frame = frame;
    source.size = frame.size();
    MirrorWindow* m = mirrors.mirror(source, QRectF());
    m->move(mirrorX, mirrorY);
    QElapsedTimer waited;
    waited.start();
    while (capture.frames == 0 && waited.elapsed() < 15000)
        runFor(50);
    if (capture.frames == 0) {
        std::fprintf(stderr, "the mirror showed no frame: %s\n", qPrintable(m->problem()));
        return 1;
    }
    runFor(500);
    capture.frames = 0;
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::printf("%llu %d\n", static_cast<unsigned long long>(capture.frames), m->presented() ? 1 : 0);
        std::fflush(stdout);
        app.quit();
    });
    app.exec();
    m->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

// The anchor on sway: a portal session of its own, whose remote and node go to gst-launch; says
// gst's pid, and at "q" on its input how many buffers gst's sink had, and ends.
int portalReader(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString why;
    auto cast = PortalScreenCast::open(QDBusConnection::sessionBus(), PortalScreenCast::monitor,
                                       PortalScreenCast::Cursor::hidden, &why);
    if (!cast || cast->streams().isEmpty()) {
        std::fprintf(stderr, "no portal cast: %s\n", qPrintable(why));
        return 1;
    }
    const int fd = cast->openRemote(&why);
    if (fd < 0) {
        std::fprintf(stderr, "no PipeWire remote: %s\n", qPrintable(why));
        return 1;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 1;
    // Each buffer the sink takes is one line of its last-message.
    const pid_t gst = launchChild({"gst-launch-1.0", "-v", "pipewiresrc", "fd=" + std::to_string(fd),
                                   "path=" + std::to_string(cast->streams().front().node), "!",
                                   "videoconvert", "!", "fakesink", "silent=false"},
                                  {}, {}, fd, out[1], -1);
    ::close(out[1]);
    ::close(fd);
    std::printf("%d\n", gst);
    std::fflush(stdout);
    quint64 buffers = 0;
    QByteArray pending;
    QSocketNotifier lines(out[0], QSocketNotifier::Read);
    QObject::connect(&lines, &QSocketNotifier::activated, &app, [&] {
        char chunk[65536];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) {
            lines.setEnabled(false);
            return;
        }
        pending.append(chunk, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.left(end).contains("last-message = chain")) ++buffers;
            pending.remove(0, end + 1);
        }
    });
    // Each line asks for the count; the input's end ends it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char asked[64];
        if (::read(STDIN_FILENO, asked, sizeof asked) <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(buffers));
        std::fflush(stdout);
    });
    app.exec();
    ::kill(gst, SIGTERM);
    ::waitpid(gst, nullptr, 0);
    return 0;
}

// CPU seconds of a process's threads to the nanosecond, as the scheduler counts them: the
// processes measured spend about a hundredth of a core, a few of /proc's 10 ms ticks a round.
// Only live threads count (those measured live as long as the round); /proc's ticks where the
// kernel keeps no such count.
double cpuNow(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList all = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    double sum = 0;
    for (const QString& task : all) {
        QFile f(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly)) return cpuOf(pid);
        bool number = false;
        const double ns = f.readAll().split(' ').value(0).toDouble(&number);
        if (!number) return cpuOf(pid);
        sum += ns / 1e9;
    }
    return all.isEmpty() ? cpuOf(pid) : sum;
}

double cpuOfAll(const std::vector<pid_t>& pids)
{
    double sum = 0;
    for (pid_t p : pids)
        if (p > 0) sum += std::max(0.0, cpuNow(p));
    return sum;
}

// A helper process of this binary in `env`, which answers on its output.
struct Helper {
    QProcess process;
    bool start(const QProcessEnvironment& env, const QStringList& arguments, int readyMs = 20000)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        return process.waitForReadyRead(readyMs);
    }
    QByteArray line() { return process.readLine().trimmed(); }
    QByteArray ask()
    {
        process.write("q\n");
        process.waitForBytesWritten(2000);
        if (!process.canReadLine()) process.waitForReadyRead(5000);
        return line();
    }
    ~Helper()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

struct Series {
    std::vector<double> cpu, rate, helpers, source;
};

std::optional<QJsonObject> container(const QJsonObject& node, const QString& id)
{
    if (node.value(QStringLiteral("app_id")).toString() == id) return node;
    for (const char* kids : {"nodes", "floating_nodes"})
        for (const QJsonValue& kid : node.value(QLatin1String(kids)).toArray())
            if (auto found = container(kid.toObject(), id)) return found;
    return std::nullopt;
}

QString figures(const std::vector<double>& v, const char* format = "%.1f")
{
    const Stat s = stat(v);
    return QString::asprintf(format, s.min) + u'/' + QString::asprintf(format, s.median) + u'/' +
           QString::asprintf(format, s.max);
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(b[i] > 0 ? a[i] / b[i] : -1);
    return out;
}

WaylandSession::Options swayOptions(pid_t* backend)
{
    WaylandSession::Options o;
    o.compositor = WaylandSession::Compositor::sway;
    o.portal = true;
    // The isolated one, where the backend looks for the compositor.
    o.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    o.swayConfig = "output HEADLESS-1 resolution " + std::to_string(screenWidth) + 'x' +
                   std::to_string(screenHeight) + " position 0 0\nfor_window [app_id=\"" + appId +
                   "\"] move container to output HEADLESS-1, floating enable, border none, move position 0 "
                   "0\nfocus_follows_mouse no\n"
                   // The mirror's panel on the output the cast doesn't show from its first frame.
                   "for_window [title=\"^Mirror\"] move container to output HEADLESS-2\n";
    const bool ours = ScreenCastBackend::needed();
    if (ours) {
        const QString descriptions = QString::fromStdString(TestEnvironment::freshFolder("portals"));
        if (ScreenCastBackend::describe(descriptions)) o.portalDescriptions = descriptions.toStdString();
    }
    o.beforePortal = [ours, backend](const QByteArray& bus) {
        std::string why;
        *backend = ScreenCastBackend::readySway(bus, ours, &why, ScreenCastBackend::Source::screencopy);
        if (*backend < 0) std::fprintf(stderr, "%s\n", why.c_str());
    };
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--animate-x11") == 0) return animateX11(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--animate-wayland") == 0) return animateWayland(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "--portal-reader") == 0) return portalReader(argc, argv);
    if (argc > 6 && std::strcmp(argv[1], "--mirror") == 0)
        return mirrorHost(argc, argv, quint32(std::stoul(argv[2])),
                          QRectF(atof(argv[3]), atof(argv[4]), atof(argv[5]), atof(argv[6])));
    std::string why;
    if (!WaylandSession::runAsTestUser(&why)) {
        std::fprintf(stderr, "can't run as the tests' user: %s\n", why.c_str());
        return 1;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 4;
    TestEnvironment::isolate();
    QCoreApplication app(argc, argv);

    XSession::Options xOptions;
    xOptions.screens = {QSize(screenWidth, screenHeight)};
    xOptions.windowManager = true;
    XSession x11(xOptions);
    if (!x11.start()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(x11.error()));
        return 1;
    }
    pid_t backend = -1;
    WaylandSession sway(swayOptions(&backend));
    if (!sway.start()) {
        std::fprintf(stderr, "no sway session: %s\n", qPrintable(sway.error()));
        return 1;
    }
    // A second output beside the cast one, for the mirror's panel (a projector's, say).
    sway.swaymsg({"create_output"});
    sway.swaymsg(
        {"output", "HEADLESS-2", "resolution", "1280x720", "position", std::to_string(screenWidth), "0"});
    sway.swaymsg({"focus", "output", "HEADLESS-1"});
    const bool ownBackend = ScreenCastBackend::needed();
    if (ownBackend && backend < 0) return 1;

    QProcessEnvironment x11Env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"})
        x11Env.remove(QString::fromLatin1(name));
    x11Env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x11.display()));
    x11Env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    x11Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcessEnvironment swayEnv = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : sway.variables())
        swayEnv.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    // As the app runs in a sway session: on Xwayland.
    swayEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const pid_t xvfb = childNamed("Xvfb");
    const pid_t swayPid = childNamed("sway");
    const pid_t xwayland = childNamed("Xwayland", swayPid);
    const pid_t pipewire = childNamed("pipewire");
    const pid_t portalWlr = childNamed("xdg-desktop-po");
    const std::vector<pid_t> source =
        ownBackend ? std::vector<pid_t>{backend, pipewire} : std::vector<pid_t>{portalWlr, pipewire};
    std::printf("cast source: %s\n", ownBackend ? "the tests' backend, sway's screencopy of its output"
                                                : "xdg-desktop-portal-wlr");

    for (const char* mode : {"whole", "part"}) {
        Helper x11Painter, swayPainter;
        if (!x11Painter.start(x11Env, {QStringLiteral("--animate-x11"), QString::fromLatin1(mode)}, 5000) ||
            !swayPainter.start(swayEnv, {QStringLiteral("--animate-wayland"), QString::fromLatin1(mode)},
                               5000)) {
            std::fprintf(stderr, "an animated window never came\n");
            return 1;
        }
        const quint32 x11Window = x11Painter.line().toUInt();
        std::optional<QJsonObject> node;
        WaylandSession::waitUntil(
            [&] {
                node = container(QJsonDocument::fromJson(sway.swaymsg({"-t", "get_tree"})).object(),
                                 QString::fromLatin1(appId));
                return node && node->value(QStringLiteral("type")).toString() == u"floating_con"_qs;
            },
            5000);
        if (!node) {
            std::fprintf(stderr, "sway never showed the Wayland window\n");
            return 1;
        }
        runFor(500);
        node = container(QJsonDocument::fromJson(sway.swaymsg({"-t", "get_tree"})).object(),
                         QString::fromLatin1(appId));
        const QJsonObject r = node->value(QStringLiteral("rect")).toObject();
        const QRect swayFrame(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                              r.value(QStringLiteral("width")).toInt(),
                              r.value(QStringLiteral("height")).toInt());
        const quint32 swayWindow = quint32(node->value(QStringLiteral("id")).toInt());
        if (swayFrame.size() != QSize(windowWidth, windowHeight))
            std::printf("note: sway framed the window at %dx%d\n", swayFrame.width(), swayFrame.height());

        Series x11Ours, x11Theirs, swayOurs, swayTheirs;
        bool presented = false, swayPresented = false;
        // One side of a round: `server` are the processes that worked for it beside `measured`.
        const auto measure = [&](pid_t measured, const std::vector<pid_t>& helpers,
                                 const std::vector<pid_t>& src, Series& into) {
            const double a = cpuNow(measured), h = cpuOfAll(helpers), s = cpuOfAll(src);
            QElapsedTimer t;
            t.start();
            runFor(seconds * 1000);
            const double elapsed = double(t.nsecsElapsed()) / 1e9;
            into.cpu.push_back((cpuNow(measured) - a) / elapsed * 100);
            into.helpers.push_back((cpuOfAll(helpers) - h) / elapsed * 100);
            into.source.push_back((cpuOfAll(src) - s) / elapsed * 100);
            return elapsed;
        };
        const auto mirrorRound = [&](const QProcessEnvironment& env, quint32 window, const QRect& frame,
                                     const std::vector<pid_t>& helpers, const std::vector<pid_t>& src,
                                     Series& into, bool onSway) {
            Helper mirror;
            if (!mirror.start(env, {QStringLiteral("--mirror"), QString::number(window),
                                    QString::number(frame.x()), QString::number(frame.y()),
                                    QString::number(frame.width()), QString::number(frame.height())}) ||
                mirror.line() != "ready")
                return false;
            // On the second output, which the cast doesn't show: the mirror's own changes would
            // come back in the stream otherwise. (Placed there as it opened; again, in case it
            // moved itself back while starting.)
            if (onSway) sway.swaymsg({"[title=\"^Mirror\"]", "move container to output HEADLESS-2"});
            const double elapsed = measure(pid_t(mirror.process.processId()), helpers, src, into);
            const QList<QByteArray> told = mirror.ask().split(' ');
            into.rate.push_back(told.value(0).toDouble() / elapsed);
            (onSway ? swayPresented : presented) = told.value(1) == "1";
            return true;
        };
        for (int round = 0; round < rounds; ++round) {
            if (!mirrorRound(x11Env, x11Window, QRect(0, 0, windowWidth, windowHeight), {xvfb}, {}, x11Ours,
                             false)) {
                std::fprintf(stderr, "the X11 mirror didn't start\n");
                return 1;
            }
            {
                QProcess ffmpeg;
                ffmpeg.setProcessEnvironment(x11Env);
                ffmpeg.start(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-loglevel"), QStringLiteral("quiet"), QStringLiteral("-f"),
                              QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("30"),
                              QStringLiteral("-window_id"), QString::number(x11Window), QStringLiteral("-i"),
                              QString::fromLatin1(x11.display()), QStringLiteral("-f"),
                              QStringLiteral("null"), QStringLiteral("-")});
                if (!ffmpeg.waitForStarted(5000)) {
                    std::fprintf(stderr, "no ffmpeg\n");
                    return 1;
                }
                runFor(500);
                measure(pid_t(ffmpeg.processId()), {xvfb}, {}, x11Theirs);
                ffmpeg.kill();
                ffmpeg.waitForFinished();
            }
            if (!mirrorRound(swayEnv, swayWindow, swayFrame, {swayPid, xwayland}, source, swayOurs, true)) {
                std::fprintf(stderr, "the sway mirror didn't start\n");
                return 1;
            }
            {
                Helper reader;
                if (!reader.start(swayEnv, {QStringLiteral("--portal-reader")})) {
                    std::fprintf(stderr, "the portal reader didn't start\n");
                    return 1;
                }
                const pid_t gst = pid_t(reader.line().toInt());
                runFor(1000);
                const double first = reader.ask().toDouble();
                const double elapsed = measure(gst, {swayPid}, source, swayTheirs);
                swayTheirs.rate.push_back((reader.ask().toDouble() - first) / elapsed);
            }
        }
        x11Painter.process.kill();
        swayPainter.process.kill();
        x11Painter.process.waitForFinished();
        swayPainter.process.waitForFinished();

        std::printf("%s changes of a 1920x1080 window at 30 fps, %% of a core (min/median/max):\n", mode);
        std::printf("  X11:  mirror %s (%s frames/s, %s), ffmpeg x11grab %s; ratio per round %s; "
                    "Xvfb meanwhile: mirror's %s, ffmpeg's %s\n",
                    qPrintable(figures(x11Ours.cpu, "%.2f")), qPrintable(figures(x11Ours.rate, "%.0f")),
                    presented ? "drawn by the X server" : "streamed",
                    qPrintable(figures(x11Theirs.cpu, "%.2f")),
                    qPrintable(figures(ratios(x11Ours.cpu, x11Theirs.cpu), "%.2f")),
                    qPrintable(figures(x11Ours.helpers)), qPrintable(figures(x11Theirs.helpers)));
        std::printf(
            "  sway: mirror %s (%s frames/s, %s), gst pipewiresrc %s (%s buffers/s); ratio per round %s; "
            "sway+Xwayland meanwhile: mirror's %s, gst's (sway) %s; cast source: mirror's %s, gst's %s\n",
            qPrintable(figures(swayOurs.cpu, "%.2f")), qPrintable(figures(swayOurs.rate, "%.0f")),
            swayPresented ? "drawn by Xwayland" : "streamed", qPrintable(figures(swayTheirs.cpu, "%.2f")),
            qPrintable(figures(swayTheirs.rate, "%.0f")),
            qPrintable(figures(ratios(swayOurs.cpu, swayTheirs.cpu), "%.2f")),
            qPrintable(figures(swayOurs.helpers)), qPrintable(figures(swayTheirs.helpers)),
            qPrintable(figures(swayOurs.source)), qPrintable(figures(swayTheirs.source)));
        std::printf("  goal: mirror on sway / mirror on X11 per round %s\n",
                    qPrintable(figures(ratios(swayOurs.cpu, x11Ours.cpu), "%.2f")));
        std::fflush(stdout);
    }
    sway.stop();
    x11.stop();
    TestEnvironment::removeRoot();
    return 0;
}
