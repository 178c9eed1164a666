// What a user sees of kettlewing on a private Xvfb with trayer, each figure beside an anchor
// measured in the same run, always from outside the app (a separate process watching the X
// server), never from inside it:
// - start to tray icon visible, and idle memory, against a bare Qt 6 tray program; candidates
//   interleaved round by round (the order turns each round), each start in a fresh home set up
//   for a normal start (welcome done, all 23 tools on with their keys); the clock stops when the icon window
//   is mapped and viewable inside the tray, seen by polling the server (no fork per poll), and
//   again when its pixels are on screen (the tray maps the window as it embeds it; the program
//   draws into it only once it hears of that);
// - hot key to action: an XTest press of Awake's key until the app has written its plan
//   (inotify on the preferences folder), against sxhkd and xbindkeys running a command that
//   writes to a pipe for the same kind of combination, presses interleaved, blocking waits;
// - hot key to the first changed pixel of each screen tool's overlay (XDamage on the root,
//   each damaged area compared with the screen before the press); `import -window root` and
//   `ffmpeg -f x11grab` give the whole-process cost of one still as context, not as a ratio;
// - memory after use: 20 openings of each screen tool, then an idle minute, against the idle
//   figure before.
//
// Usage: desktop-bench [--start-only] [--before <bin folder>] <bin folder> [rounds]
//        [idle seconds before memory is read] [idle seconds after use]
#include "bench/XBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace xbench;

namespace {

struct Candidate {
    std::string name;
    fs::path program;
    std::string windowClass;
};

// Where the memory lies, mapping by mapping, for whoever asks: $KW_BENCH_SMAPS<suffix>.
void keepSmaps(pid_t pid, const char* suffix)
{
    if (const char* keep = std::getenv("KW_BENCH_SMAPS")) {
        std::ifstream from("/proc/" + std::to_string(pid) + "/smaps");
        std::ofstream(std::string(keep) + suffix) << from.rdbuf();
    }
}

struct Docked {
    xcb_window_t icon;
    // The tray's top-level window that holds it.
    xcb_window_t tray;
};

// A window inside the tray (not a top-level) whose class names `cls`, mapped and viewable (all
// its ancestors mapped). The tray's own top-level windows are the root's children.
std::optional<Docked> docked(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    std::vector<std::pair<xcb_window_t, xcb_window_t>> todo;
    for (xcb_window_t top : children(c, root))
        for (xcb_window_t inner : children(c, top))
            todo.emplace_back(inner, top);
    while (!todo.empty()) {
        const auto [w, top] = todo.back();
        todo.pop_back();
        if (windowClass(c, w).find(cls) != std::string::npos && viewable(c, w)) return Docked{w, top};
        for (xcb_window_t child : children(c, w))
            todo.emplace_back(child, top);
    }
    return std::nullopt;
}

std::optional<xcb_window_t> icon(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    const auto d = docked(c, root, cls);
    return d ? std::optional(d->icon) : std::nullopt;
}

// Whether the docked icon has been drawn: a pixel of it on screen that is neither the tray's own
// background (its left end, where no icon sits: the tray aligns them right) nor black (a window
// with an alpha channel not yet painted, where no compositor blends it).
bool iconPainted(xcb_connection_t* c, xcb_window_t root, const Docked& d)
{
    const Rect tray = frameOf(c, root, d.tray);
    const std::vector<std::uint8_t> background = pixels(c, root, {tray.x + 2, tray.y + 2, 1, 1});
    const std::vector<std::uint8_t> shown = pixels(c, root, frameOf(c, root, d.icon));
    if (background.size() < 3) return false;
    for (std::size_t i = 0; i + 3 < shown.size(); i += 4) {
        const bool black = shown[i] == 0 && shown[i + 1] == 0 && shown[i + 2] == 0;
        if (!black && !std::equal(background.begin(), background.begin() + 3, shown.begin() + long(i)))
            return true;
    }
    return false;
}

bool iconVisible(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    return icon(c, root, cls).has_value();
}

// The centre of the icon window of class `cls` inside the tray, in root coordinates.
std::optional<std::pair<int, int>> iconCentre(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    const auto w = icon(c, root, cls);
    if (!w) return std::nullopt;
    const Rect r = frameOf(c, root, *w);
    return std::pair{r.x + r.w / 2, r.y + r.h / 2};
}

struct Memory {
    double rssMiB = -1, pssMiB = -1;
};

Memory memoryOf(pid_t pid)
{
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kb;
    std::string unit;
    while (in >> key) {
        if (key == "Rss:" && in >> kb >> unit)
            m.rssMiB = kb / 1024;
        else if (key == "Pss:" && in >> kb >> unit)
            m.pssMiB = kb / 1024;
        else
            in.ignore(1 << 12, '\n');
    }
    return m;
}

// The tools of the session of use.
const std::vector<std::string> tools = {"awake", "colorPicker", "textExtractor", "screenRuler"};

struct Run {
    // To the icon mapped inside the tray, and to its pixels on screen.
    double startMs = -1, paintedMs = -1;
    Memory memory;
};

Run measure(xcb_connection_t* c, xcb_window_t root, const Candidate& who, const std::string& display,
            const fs::path& work, int idleSeconds)
{
    static int n = 0;
    const Home home(work / ("home-" + std::to_string(++n)));
    // A normal start: the welcome was seen, and all 23 tools are on, each with the shortcut it
    // is offered when switched on.
    std::ofstream(home.config() / "preferences.json")
        << R"({"welcomeDone":true,"tools.enabled":["awake","colorPicker","textExtractor","screenRuler",)"
           R"("glenrow","imageResizer","fileLocksmith","newFromTemplate","print","zones","workspaces",)"
           R"("shortcutGuide","zoomDraw","mouseTools","windowMirror","keyboard","hostsEditor",)"
           R"("advancedPaste","run","fileJournal","shortcutCoach","reopenWindow","stage"],)"
           R"("tools.shortcuts":{"colorPicker":{"keyCode":8,"modifiers":6400},)"
           R"("textExtractor":{"keyCode":17,"modifiers":6400},"screenRuler":{"keyCode":46,"modifiers":6400},)"
           R"("shortcutGuide":{"keyCode":44,"modifiers":6400},"zoomDraw":{"keyCode":6,"modifiers":6400},)"
           R"("mouseTools":{"keyCode":35,"modifiers":6400},"windowMirror":{"keyCode":13,"modifiers":6400},)"
           R"("advancedPaste":{"keyCode":9,"modifiers":6400},"run":{"keyCode":49,"modifiers":2048},)"
           R"("fileJournal":{"keyCode":38,"modifiers":6400},"reopenWindow":{"keyCode":15,"modifiers":6400},)"
           R"("stage":{"keyCode":1,"modifiers":6400}}})";
    Run run;
    const auto t0 = Clock::now();
    pid_t pid = spawn(display, {who.program.string()}, home.env());
    const auto deadline = t0 + std::chrono::seconds(15);
    std::optional<Docked> shown;
    while (Clock::now() < deadline) {
        if (!shown && (shown = docked(c, root, who.windowClass)))
            run.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (shown && iconPainted(c, root, *shown)) {
            run.paintedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        // An icon drawn in the tray's own colours would never count: not measured, then.
        if (shown &&
            Clock::now() - t0 > std::chrono::milliseconds(int(run.startMs)) + std::chrono::seconds(2))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (run.startMs >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        run.memory = memoryOf(pid);
    }
    stop(pid);
    // The tray must have let the old icon go before the next start is timed.
    for (int i = 0; i < 400 && iconVisible(c, root, who.windowClass); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::remove_all(home.dir);
    return run;
}

// A top-level window of the class covering the whole screen, viewable: an overlay.
bool overlayShown(xcb_connection_t* c, xcb_window_t root, const std::string& cls, int width, int height)
{
    for (const Found& f : windows(c, root, cls, std::max(width, height)))
        if (f.area.w >= width && f.area.h >= height) return true;
    return false;
}

// Waits up to `ms` for `fd` to become readable, sleeping in poll().
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

void drain(int fd)
{
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// An outside daemon (sxhkd, xbindkeys) bound to a combination whose command writes to a FIFO.
struct Daemon {
    std::string name;
    pid_t pid = 0;
    int fifo = -1;
    std::uint32_t key = 0; // keysym
};

std::optional<Daemon> startDaemon(const std::string& name, const fs::path& work, const std::string& display,
                                  std::uint32_t key, char letter)
{
    Daemon d{name, 0, -1, key};
    const fs::path fifo = work / (name + ".fifo");
    ::mkfifo(fifo.c_str(), 0600);
    d.fifo = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    const std::string command = "printf x > '" + fifo.string() + "'";
    const fs::path config = work / (name + ".conf");
    if (name == "sxhkd") {
        std::ofstream(config) << "super + ctrl + alt + " << letter << "\n    " << command << "\n";
        d.pid = spawn(display, {"sxhkd", "-c", config.string()}, {"SHELL=/bin/sh"});
    } else {
        std::ofstream(config) << "\"" << command << "\"\n    Control+Alt+Mod4 + " << letter << "\n";
        d.pid = spawn(display, {"xbindkeys", "-n", "-f", config.string()}, {"SHELL=/bin/sh"});
    }
    return d;
}

struct Session {
    Memory idle, after;
    int opened = 0;
    std::vector<double> awakeKey, sxhkd, xbindkeys;
    std::vector<double> overlay[3];
    double panelFirst = -1, bareFirst = -1;
    std::vector<double> panelAgain, bareAgain;
};

// One kettlewing running as a user has it: Awake and the screen tools on, each with a key.
Session useApp(xcb_connection_t* c, xcb_window_t root, const Candidate& who, const std::string& display,
               const fs::path& work, int idleSeconds, int rest, int presses, int openings)
{
    Session out;
    const Home home(work / "session");
    const fs::path config = home.config();
    home.preferences(tools, {{"awake", 0}, {"colorPicker", 8}, {"textExtractor", 17}, {"screenRuler", 46}});
    pid_t pid = spawn(display, {who.program.string()}, home.env());
    // Keys, clicks and the damage of what reached the screen, on a connection of their own.
    Screen screen(display);
    const int W = screen.width, H = screen.height;
    if (!waitUntil([&] { return iconVisible(c, root, who.windowClass); }, 15000)) {
        stop(pid);
        return out;
    }
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    out.idle = memoryOf(pid);
    keepSmaps(pid, ".idle");

    // Hot key to action, interleaved with the daemons on their own combinations.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, config.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    std::vector<Daemon> daemons;
    for (auto [name, letter] : {std::pair{"sxhkd", 'b'}, std::pair{"xbindkeys", 'd'}}) {
        if (auto d = startDaemon(name, work, display, std::uint32_t(letter), letter);
            d && screen.waitHeld(d->key, 10000))
            daemons.push_back(*d);
    }
    for (int i = 0; i < presses; ++i) {
        drain(watch);
        auto t0 = Clock::now();
        screen.hotKey('a');
        out.awakeKey.push_back(readable(watch, 2000) ? msSince(t0) : -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto& d : daemons) {
            drain(d.fifo);
            t0 = Clock::now();
            screen.hotKey(d.key);
            (d.name == "sxhkd" ? out.sxhkd : out.xbindkeys)
                .push_back(readable(d.fifo, 2000) ? msSince(t0) : -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    for (auto& d : daemons) {
        stop(d.pid);
        ::close(d.fifo);
    }
    ::close(watch);

    // Milliseconds from `act` to the first pixel on screen that differs from before it.
    auto firstChange = [&](const std::function<void()>& act) {
        sleepMs(30);
        return screen.firstChange(act, screen.whole(), 5000);
    };
    // Hot key to the first changed pixel of each overlay.
    const std::uint32_t toolKeys[3] = {'c', 't', 'm'};
    for (int i = 0; i < openings; ++i) {
        for (int t = 0; t < 3; ++t) {
            // The overlay starts from a still of the screen, so only what it adds (loupe, lines,
            // hints) changes a pixel.
            const double seen = firstChange([&] { screen.hotKey(toolKeys[t]); });
            if (seen >= 0 && int(out.overlay[t].size()) < presses) out.overlay[t].push_back(seen);
            if (waitUntil([&] { return overlayShown(c, root, who.windowClass, W, H); }, 5000)) {
                ++out.opened;
                screen.tap({Keys::escape});
                waitUntil([&] { return !overlayShown(c, root, who.windowClass, W, H); }, 5000);
            }
        }
    }

    std::this_thread::sleep_for(std::chrono::seconds(rest));
    out.after = memoryOf(pid);
    keepSmaps(pid, ".after");

    // Tray click to panel shown, against the bare program's popup, clicks interleaved; a click
    // on the empty screen closes either.
    pid_t bare = spawn(display, {(who.program.parent_path() / "bare-tray").string()},
                       {"QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    auto click = [&](int x, int y) { screen.click(x, y); };
    if (waitUntil([&] { return iconVisible(c, root, "bare-tray"); }, 15000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto ourIcon = iconCentre(c, root, who.windowClass);
        auto bareIcon = iconCentre(c, root, "bare-tray");
        for (int i = 0; ourIcon && bareIcon && i <= presses; ++i) {
            const double ours = firstChange([&] { click(ourIcon->first, ourIcon->second); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            click(W / 2, H / 3);
            const double floor = firstChange([&] { click(bareIcon->first, bareIcon->second); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            click(W / 2, H / 3);
            if (i == 0) {
                out.panelFirst = ours;
                out.bareFirst = floor;
            } else {
                out.panelAgain.push_back(ours);
                out.bareAgain.push_back(floor);
            }
        }
    }
    stop(bare);
    stop(pid);
    fs::remove_all(home.dir);
    return out;
}

// One whole-process still of the screen by an outside tool, in milliseconds.
double wholeProcess(const std::vector<std::string>& argv, const std::string& display)
{
    const auto t0 = Clock::now();
    pid_t pid = spawn(display, argv);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? msSince(t0) : -1;
}

// A figure shown beside an outside tool that does a different job: no ratio.
void contextRow(const char* job, const char* unit, const std::vector<double>& ours, const char* anchorName,
                const std::vector<double>& anchor)
{
    Stats o = stats(ours), a = stats(anchor);
    char left[96] = "", right[128] = "not measured";
    if (o.n) std::snprintf(left, sizeof left, "%.1f / %.1f / %.1f %s", o.min, o.median, o.max, unit);
    if (a.n)
        std::snprintf(right, sizeof right, "%s (whole process): %.1f / %.1f / %.1f %s", anchorName, a.min,
                      a.median, a.max, unit);
    std::printf("| %s | %s | %s | context, no ratio |\n", job, o.n || ours.empty() ? left : "not measured",
                right);
}

} // namespace

int main(int argc, char** argv)
{
    // --start-only: the start-up and idle rows alone, without the session of use.
    // --before <bin folder>: another build of kettlewing (the one before a change) started in
    // the same rounds, so both builds' figures come from one run.
    bool startOnly = false;
    std::optional<fs::path> beforeBin;
    for (int i = 1; i < argc; ++i) {
        int taken = 0;
        if (std::strcmp(argv[i], "--start-only") == 0) {
            startOnly = true;
            taken = 1;
        } else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            beforeBin = fs::absolute(argv[i + 1]);
            taken = 2;
        }
        if (taken) {
            std::copy(argv + i + taken, argv + argc, argv + i);
            argc -= taken;
            --i;
        }
    }
    const fs::path bin = binFolder(argc, argv,
                                   "[rounds] [idle seconds] [idle seconds after use] (before the folder: "
                                   "--start-only, --before <bin folder>)");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 7);
    const int idle = argument(argc, argv, 3, 5, 0), rest = argument(argc, argv, 4, 60, 0);
    const Candidate ours{"kettlewing", bin / "kettlewing", "kettlewing"};
    const Candidate anchor{"bare Qt tray", bin / "bare-tray", "bare-tray"};

    char tmpl[] = "/tmp/kw-startup-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    // A private 1920 × 1080 Xvfb with trayer, no window manager.
    XSession::Options options;
    options.screens = {QSize(1920, 1080)};
    options.tray = true;
    XSession session(options);
    if (!startSession(session)) return 1;
    const std::string display = session.display().toStdString();
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "can't reach %s\n", display.c_str());
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // Per candidate: start, RSS and PSS of every round; 0 ours, 1 the anchor, 2 the build before.
    const std::optional<Candidate> before =
        beforeBin ? std::optional<Candidate>({"kettlewing before", *beforeBin / "kettlewing", "kettlewing"})
                  : std::nullopt;
    std::vector<const Candidate*> candidates{&ours, &anchor};
    if (before) candidates.push_back(&*before);
    std::vector<std::vector<double>> start(candidates.size()), painted(candidates.size()),
        rss(candidates.size()), pss(candidates.size());
    for (int r = 0; r < rounds; ++r) {
        // The order turns round by round and runs backwards every other round: no candidate
        // always runs on a cold or a warm machine.
        std::vector<size_t> order(candidates.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (i + size_t(r) / 2) % order.size();
        if (r % 2) std::reverse(order.begin(), order.end());
        for (size_t i : order) {
            const Run run = measure(c, root, *candidates[i], display, work, idle);
            start[i].push_back(run.startMs);
            painted[i].push_back(run.paintedMs);
            rss[i].push_back(run.memory.rssMiB);
            pss[i].push_back(run.memory.pssMiB);
        }
    }
    header("kettlewing", anchor.name.c_str());
    row("start to tray icon visible", start[0], start[1]);
    row("start to tray icon painted", painted[0], painted[1]);
    row("idle resident memory (RSS)", rss[0], rss[1], "MiB");
    row("idle proportional memory (PSS)", pss[0], pss[1], "MiB");
    if (before) {
        row("start to tray icon visible, build before", start[2], start[1]);
        row("start to tray icon painted, build before", painted[2], painted[1]);
        row("idle resident memory (RSS), build before", rss[2], rss[1], "MiB");
        row("idle proportional memory (PSS), build before", pss[2], pss[1], "MiB");
    }

    if (!startOnly) {
        const Session used = useApp(c, root, ours, display, work, idle, rest, 15, 20);
        row("hot key to action: Awake's key / sxhkd", used.awakeKey, used.sxhkd);
        row("hot key to action: Awake's key / xbindkeys", used.awakeKey, used.xbindkeys);
        std::vector<double> importMs, ffmpegMs;
        for (int i = 0; i < 7; ++i) {
            importMs.push_back(
                wholeProcess({"import", "-window", "root", (work / "still.png").string()}, display));
            ffmpegMs.push_back(wholeProcess({"ffmpeg", "-loglevel", "quiet", "-y", "-f", "x11grab", "-i",
                                             display, "-frames:v", "1", (work / "still.png").string()},
                                            display));
        }
        const char* names[3] = {"hot key to first overlay pixel: Color Picker",
                                "hot key to first overlay pixel: Text Extractor",
                                "hot key to first overlay pixel: Screen Ruler"};
        for (int t = 0; t < 3; ++t)
            contextRow(names[t], "ms", used.overlay[t], "import -window root", importMs);
        contextRow("(context) one still by ffmpeg -f x11grab", "ms", {}, "ffmpeg", ffmpegMs);
        row("tray click to panel shown, first opening", {used.panelFirst}, {used.bareFirst});
        row("tray click to panel shown, reopenings", used.panelAgain, used.bareAgain);
        if (used.idle.rssMiB > 0 && used.after.rssMiB > 0)
            std::printf("| resident memory after %d overlays and %d s idle, against idle before | %.1f MiB | "
                        "%.1f MiB | %.2f |\n",
                        used.opened, rest, used.after.rssMiB, used.idle.rssMiB,
                        used.after.rssMiB / used.idle.rssMiB);
        else
            std::printf("| resident memory after use | not measured | | |\n");
    }

    xcb_disconnect(c);
    fs::remove_all(work);
    return 0;
}
