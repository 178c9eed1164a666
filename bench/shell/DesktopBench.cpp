// What a user sees of kettlewing on a private Xvfb with trayer, each figure beside an anchor
// measured in the same run, always from outside the app (a separate process watching the X
// server), never from inside it:
// - start to tray icon visible, and idle memory, against a bare Qt 6 tray program; candidates
//   interleaved round by round (ABAB, then BABA), each start in a fresh home set up for a
//   normal start (welcome done, the built tools on); the clock stops when the icon window is
//   mapped and viewable inside the tray, seen by polling the server (no fork per poll);
// - hot key to action: an XTest press of Awake's key until the app has written its plan
//   (inotify on the preferences folder), against sxhkd and xbindkeys running a command that
//   writes to a pipe for the same kind of combination, presses interleaved, blocking waits;
// - hot key to the first changed pixel of each screen tool's overlay (XDamage on the root,
//   each damaged area compared with the screen before the press); `import -window root` and
//   `ffmpeg -f x11grab` give the whole-process cost of one still as context, not as a ratio;
// - memory after use: 20 openings of each screen tool, then an idle minute, against the idle
//   figure before.
//
// Usage: desktop-bench [--start-only] <bin folder> [rounds] [idle seconds before memory is read]
//        [idle seconds after use]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd = -1)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
        ::dup2(null, 2);
        for (const auto& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Starts Xvfb with -displayfd and answers its display name.
std::optional<std::string> startXvfb(pid_t& pid)
{
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                 "tcp", "-noreset"},
                {}, -1);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
}

std::string windowClass(xcb_connection_t* c, xcb_window_t w)
{
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::string text;
    if (reply) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    std::replace(text.begin(), text.end(), '\0', ' ');
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w)
{
    std::vector<xcb_window_t> out;
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (reply) {
        auto* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

bool viewable(xcb_connection_t* c, xcb_window_t w)
{
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    bool v = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return v;
}

// A window inside the tray (not a top-level) whose class names `cls`, mapped and viewable (all
// its ancestors mapped). The tray's own top-level windows are the root's children.
bool iconVisible(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    std::vector<xcb_window_t> todo;
    for (xcb_window_t top : children(c, root)) {
        auto inner = children(c, top);
        todo.insert(todo.end(), inner.begin(), inner.end());
    }
    while (!todo.empty()) {
        xcb_window_t w = todo.back();
        todo.pop_back();
        if (windowClass(c, w).find(cls) != std::string::npos && viewable(c, w)) return true;
        auto more = children(c, w);
        todo.insert(todo.end(), more.begin(), more.end());
    }
    return false;
}

// The centre of the icon window of class `cls` inside the tray, in root coordinates.
std::optional<std::pair<int, int>> iconCentre(xcb_connection_t* c, xcb_window_t root, const std::string& cls)
{
    std::vector<xcb_window_t> todo;
    for (xcb_window_t top : children(c, root)) {
        auto inner = children(c, top);
        todo.insert(todo.end(), inner.begin(), inner.end());
    }
    while (!todo.empty()) {
        xcb_window_t w = todo.back();
        todo.pop_back();
        if (windowClass(c, w).find(cls) != std::string::npos && viewable(c, w)) {
            auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            auto* t =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
            std::optional<std::pair<int, int>> centre;
            if (g && t) centre = std::pair{t->dst_x + g->width / 2, t->dst_y + g->height / 2};
            std::free(g);
            std::free(t);
            return centre;
        }
        auto more = children(c, w);
        todo.insert(todo.end(), more.begin(), more.end());
    }
    return std::nullopt;
}

std::optional<xcb_window_t> findTray(xcb_connection_t* c, xcb_window_t root)
{
    for (xcb_window_t w : children(c, root)) {
        if (windowClass(c, w).find("panel") != std::string::npos && viewable(c, w)) return w;
    }
    return std::nullopt;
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

struct Run {
    double startMs = -1;
    Memory memory;
};

Run measure(xcb_connection_t* c, xcb_window_t root, const Candidate& who, const std::string& display,
            const fs::path& work, int idleSeconds)
{
    static int n = 0;
    fs::path home = work / ("home-" + std::to_string(++n));
    fs::create_directories(home / ".config" / "Kettlewing");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    // A normal start: the welcome was seen, and all 23 tools are on, each with the shortcut it
    // is offered when switched on.
    std::ofstream(home / ".config" / "Kettlewing" / "preferences.json")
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

    const std::vector<std::string> env = {
        "DISPLAY=" + display,
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "XDG_SESSION_TYPE=x11",
        "QT_QPA_PLATFORM=xcb",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
    };
    Run run;
    const auto t0 = Clock::now();
    pid_t pid = spawn({who.program.string()}, env);
    const auto deadline = t0 + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        if (iconVisible(c, root, who.windowClass)) {
            run.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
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
    fs::remove_all(home);
    return run;
}

// X keycodes of the evdev keys on Xvfb's default map.
constexpr std::uint8_t keyControl = 37, keyAlt = 64, keySuper = 133, keyEscape = 9;
constexpr std::uint8_t keyC = 54, keyT = 28, keyM = 58;

void tap(xcb_connection_t* c, std::initializer_list<std::uint8_t> keys)
{
    for (auto k : keys)
        xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// A top-level window of the class covering the whole screen, viewable: an overlay.
bool overlayShown(xcb_connection_t* c, xcb_window_t root, const std::string& cls, int width, int height)
{
    for (xcb_window_t w : children(c, root)) {
        if (!viewable(c, w) || windowClass(c, w).find(cls) == std::string::npos) continue;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        bool full = g && g->width >= width && g->height >= height;
        std::free(g);
        if (full) return true;
    }
    return false;
}

template <class Condition> bool waitUntil(Condition condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// X keycodes for the letters of the anchors' and Awake's combinations.
constexpr std::uint8_t keyA = 38, keyB = 56, keyD = 40;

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

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// An outside daemon (sxhkd, xbindkeys) bound to a combination whose command writes to a FIFO.
struct Daemon {
    std::string name;
    pid_t pid = 0;
    int fifo = -1;
    std::uint8_t key = 0;
};

std::optional<Daemon> startDaemon(const std::string& name, const fs::path& work, const std::string& display,
                                  std::uint8_t key, char letter)
{
    Daemon d{name, 0, -1, key};
    const fs::path fifo = work / (name + ".fifo");
    ::mkfifo(fifo.c_str(), 0600);
    d.fifo = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    const std::string command = "printf x > '" + fifo.string() + "'";
    const fs::path config = work / (name + ".conf");
    if (name == "sxhkd") {
        std::ofstream(config) << "super + ctrl + alt + " << letter << "\n    " << command << "\n";
        d.pid = spawn({"sxhkd", "-c", config.string()}, {"DISPLAY=" + display, "SHELL=/bin/sh"});
    } else {
        std::ofstream(config) << "\"" << command << "\"\n    Control+Alt+Mod4 + " << letter << "\n";
        d.pid = spawn({"xbindkeys", "-n", "-f", config.string()}, {"DISPLAY=" + display, "SHELL=/bin/sh"});
    }
    return d;
}

// A grab of the combination by another client fails once the daemon holds it.
bool held(xcb_connection_t* c, xcb_window_t root, std::uint8_t key)
{
    const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    auto* err = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err) {
        std::free(err);
        return true;
    }
    xcb_ungrab_key(c, key, root, mods);
    xcb_flush(c);
    return false;
}

// The screen's pixels in one rectangle, as the server has them.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_window_t root, int x, int y, int w, int h)
{
    auto* img = xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x),
                                                  std::int16_t(y), std::uint16_t(w), std::uint16_t(h), ~0u),
                                    nullptr);
    std::vector<std::uint8_t> out;
    if (img) {
        auto* data = xcb_get_image_data(img);
        out.assign(data, data + xcb_get_image_data_length(img));
        std::free(img);
    }
    return out;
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
    fs::path home = work / "session";
    const fs::path config = home / ".config" / "Kettlewing";
    fs::create_directories(config);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::ofstream(config / "preferences.json")
        << R"({"welcomeDone":true,"tools.enabled":["awake","colorPicker","textExtractor","screenRuler"],)"
           R"("tools.shortcuts":{"awake":{"keyCode":0,"modifiers":6400},"colorPicker":{"keyCode":8,"modifiers":6400},)"
           R"("textExtractor":{"keyCode":17,"modifiers":6400},"screenRuler":{"keyCode":46,"modifiers":6400}}})";
    pid_t pid = spawn(
        {who.program.string()},
        {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
         "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "XDG_RUNTIME_DIR=" + (home / "run").string(), "XDG_SESSION_TYPE=x11", "QT_QPA_PLATFORM=xcb",
         "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int W = screen->width_in_pixels, H = screen->height_in_pixels;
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
    for (auto [name, key, letter] : {std::tuple{"sxhkd", keyB, 'b'}, std::tuple{"xbindkeys", keyD, 'd'}}) {
        if (auto d = startDaemon(name, work, display, key, letter);
            d && waitUntil([&] { return held(c, root, d->key); }, 10000))
            daemons.push_back(*d);
    }
    for (int i = 0; i < presses; ++i) {
        drain(watch);
        auto t0 = Clock::now();
        tap(c, {keyControl, keyAlt, keySuper, keyA});
        out.awakeKey.push_back(readable(watch, 2000) ? msSince(t0) : -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto& d : daemons) {
            drain(d.fifo);
            t0 = Clock::now();
            tap(c, {keyControl, keyAlt, keySuper, d.key});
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

    // Hot key to the first changed pixel of each overlay.
    xcb_connection_t* watcher = xcb_connect(display.c_str(), nullptr);
    xcb_prefetch_extension_data(watcher, &xcb_damage_id);
    auto* version = xcb_damage_query_version_reply(watcher, xcb_damage_query_version(watcher, 1, 1), nullptr);
    std::free(version);
    const xcb_damage_damage_t damage = xcb_generate_id(watcher);
    xcb_damage_create(watcher, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(watcher);
    const std::uint8_t damageEvent = xcb_get_extension_data(watcher, &xcb_damage_id)->first_event;
    const int watcherFd = xcb_get_file_descriptor(watcher);
    auto drainDamage = [&] {
        while (auto* e = xcb_poll_for_event(watcher))
            std::free(e);
    };
    // Milliseconds from `act` to the first pixel on screen that differs from before it.
    auto firstChange = [&](auto act) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        drainDamage();
        const auto before = pixels(watcher, root, 0, 0, W, H);
        drainDamage();
        const auto t0 = Clock::now();
        act();
        double seen = -1;
        while (seen < 0 && msSince(t0) < 5000) {
            xcb_generic_event_t* e = xcb_poll_for_event(watcher);
            if (!e) {
                readable(watcherFd, 50);
                continue;
            }
            if ((e->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                const int x = d->area.x, y = d->area.y, w = d->area.width, h = d->area.height;
                if (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= W && y + h <= H) {
                    const auto now = pixels(watcher, root, x, y, w, h);
                    const size_t row = size_t(w) * 4;
                    for (int r = 0; r < h && seen < 0 && now.size() >= size_t(h) * row; ++r) {
                        if (std::memcmp(now.data() + size_t(r) * row,
                                        before.data() + (size_t(y + r) * size_t(W) + size_t(x)) * 4,
                                        row) != 0)
                            seen = msSince(t0);
                    }
                }
            }
            std::free(e);
        }
        return seen;
    };
    const std::uint8_t toolKeys[3] = {keyC, keyT, keyM};
    for (int i = 0; i < openings; ++i) {
        for (int t = 0; t < 3; ++t) {
            // The overlay starts from a still of the screen, so only what it adds (loupe, lines,
            // hints) changes a pixel.
            const double seen = firstChange([&] { tap(c, {keyControl, keyAlt, keySuper, toolKeys[t]}); });
            if (seen >= 0 && int(out.overlay[t].size()) < presses) out.overlay[t].push_back(seen);
            if (waitUntil([&] { return overlayShown(c, root, who.windowClass, W, H); }, 5000)) {
                ++out.opened;
                tap(c, {keyEscape});
                waitUntil([&] { return !overlayShown(c, root, who.windowClass, W, H); }, 5000);
            }
        }
    }

    std::this_thread::sleep_for(std::chrono::seconds(rest));
    out.after = memoryOf(pid);
    keepSmaps(pid, ".after");

    // Tray click to panel shown, against the bare program's popup, clicks interleaved; a click
    // on the empty screen closes either.
    pid_t bare = spawn({(who.program.parent_path() / "bare-tray").string()},
                       {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    auto click = [&](int x, int y) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y),
                            0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    };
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
    xcb_damage_destroy(watcher, damage);
    xcb_disconnect(watcher);
    stop(pid);
    fs::remove_all(home);
    return out;
}

// One whole-process still of the screen by an outside tool, in milliseconds.
double wholeProcess(const std::vector<std::string>& argv, const std::string& display)
{
    const auto t0 = Clock::now();
    pid_t pid = spawn(argv, {"DISPLAY=" + display});
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? msSince(t0) : -1;
}

struct Stats {
    double min = 0, median = 0, max = 0;
    bool valid = false;
};

Stats stats(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {v.front(), med, v.back(), true};
}

void row(const char* job, const char* unit, const std::vector<double>& ours,
         const std::vector<double>& anchor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i) {
        if (ours[i] > 0 && anchor[i] > 0) ratios.push_back(ours[i] / anchor[i]);
    }
    Stats o = stats(ours), a = stats(anchor), r = stats(ratios);
    if (!o.valid || !a.valid) {
        std::printf("| %s | not measured | | |\n", job);
        return;
    }
    std::printf("| %s | %.1f / %.1f / %.1f %s | %.1f / %.1f / %.1f %s | %.2f / %.2f / %.2f |\n", job, o.min,
                o.median, o.max, unit, a.min, a.median, a.max, unit, r.min, r.median, r.max);
}

// A figure shown beside an outside tool that does a different job: no ratio.
void contextRow(const char* job, const char* unit, const std::vector<double>& ours, const char* anchorName,
                const std::vector<double>& anchor)
{
    Stats o = stats(ours), a = stats(anchor);
    char left[96] = "", right[128] = "not measured";
    if (o.valid) std::snprintf(left, sizeof left, "%.1f / %.1f / %.1f %s", o.min, o.median, o.max, unit);
    if (a.valid)
        std::snprintf(right, sizeof right, "%s (whole process): %.1f / %.1f / %.1f %s", anchorName, a.min,
                      a.median, a.max, unit);
    std::printf("| %s | %s | %s | context, no ratio |\n", job,
                o.valid || ours.empty() ? left : "not measured", right);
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
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s [--start-only] [--before <bin folder>] <bin folder> [rounds] [idle seconds] "
                     "[idle seconds after use]\n",
                     argv[0]);
        return 2;
    }
    const fs::path bin = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const int idle = argc > 3 ? std::max(0, std::atoi(argv[3])) : 5;
    const int rest = argc > 4 ? std::max(0, std::atoi(argv[4])) : 60;
    const Candidate ours{"kettlewing", bin / "kettlewing", "kettlewing"};
    const Candidate anchor{"bare Qt tray", bin / "bare-tray", "bare-tray"};

    char tmpl[] = "/tmp/kw-startup-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    pid_t xvfb = 0;
    auto display = startXvfb(xvfb);
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(display->c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "can't reach %s\n", display->c_str());
        stop(xvfb);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    pid_t trayer = spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                          "200", "--height", "32", "--transparent", "false"},
                         {"DISPLAY=" + *display});
    std::optional<xcb_window_t> tray;
    for (int i = 0; i < 500 && !tray; ++i) {
        tray = findTray(c, root);
        if (!tray) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!tray) {
        std::fprintf(stderr, "trayer did not start\n");
        stop(trayer);
        stop(xvfb);
        return 1;
    }

    // Per candidate: start, RSS and PSS of every round; 0 ours, 1 the anchor, 2 the build before.
    const std::optional<Candidate> before =
        beforeBin ? std::optional<Candidate>({"kettlewing before", *beforeBin / "kettlewing", "kettlewing"})
                  : std::nullopt;
    std::vector<const Candidate*> candidates{&ours, &anchor};
    if (before) candidates.push_back(&*before);
    std::vector<std::vector<double>> start(candidates.size()), rss(candidates.size()), pss(candidates.size());
    for (int r = 0; r < rounds; ++r) {
        // The order turns round by round and runs backwards every other round: no candidate
        // always runs on a cold or a warm machine.
        std::vector<size_t> order(candidates.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (i + size_t(r) / 2) % order.size();
        if (r % 2) std::reverse(order.begin(), order.end());
        for (size_t i : order) {
            const Run run = measure(c, root, *candidates[i], *display, work, idle);
            start[i].push_back(run.startMs);
            rss[i].push_back(run.memory.rssMiB);
            pss[i].push_back(run.memory.pssMiB);
        }
    }
    std::printf("| job | kettlewing min / median / max | %s min / median / max | ratio per round min / "
                "median / max |\n",
                anchor.name.c_str());
    std::printf("|---|---|---|---|\n");
    row("start to tray icon visible", "ms", start[0], start[1]);
    row("idle resident memory (RSS)", "MiB", rss[0], rss[1]);
    row("idle proportional memory (PSS)", "MiB", pss[0], pss[1]);
    if (before) {
        row("start to tray icon visible, build before", "ms", start[2], start[1]);
        row("idle resident memory (RSS), build before", "MiB", rss[2], rss[1]);
        row("idle proportional memory (PSS), build before", "MiB", pss[2], pss[1]);
    }

    if (!startOnly) {
        const Session used = useApp(c, root, ours, *display, work, idle, rest, 15, 20);
        row("hot key to action: Awake's key / sxhkd", "ms", used.awakeKey, used.sxhkd);
        row("hot key to action: Awake's key / xbindkeys", "ms", used.awakeKey, used.xbindkeys);
        std::vector<double> importMs, ffmpegMs;
        for (int i = 0; i < 7; ++i) {
            importMs.push_back(
                wholeProcess({"import", "-window", "root", (work / "still.png").string()}, *display));
            ffmpegMs.push_back(wholeProcess({"ffmpeg", "-loglevel", "quiet", "-y", "-f", "x11grab", "-i",
                                             *display, "-frames:v", "1", (work / "still.png").string()},
                                            *display));
        }
        const char* names[3] = {"hot key to first overlay pixel: Color Picker",
                                "hot key to first overlay pixel: Text Extractor",
                                "hot key to first overlay pixel: Screen Ruler"};
        for (int t = 0; t < 3; ++t)
            contextRow(names[t], "ms", used.overlay[t], "import -window root", importMs);
        contextRow("(context) one still by ffmpeg -f x11grab", "ms", {}, "ffmpeg", ffmpegMs);
        row("tray click to panel shown, first opening", "ms", {used.panelFirst}, {used.bareFirst});
        row("tray click to panel shown, reopenings", "ms", used.panelAgain, used.bareAgain);
        if (used.idle.rssMiB > 0 && used.after.rssMiB > 0)
            std::printf("| resident memory after %d overlays and %d s idle, against idle before | %.1f MiB | "
                        "%.1f MiB | %.2f |\n",
                        used.opened, rest, used.after.rssMiB, used.idle.rssMiB,
                        used.after.rssMiB / used.idle.rssMiB);
        else
            std::printf("| resident memory after use | not measured | | |\n");
    }

    xcb_disconnect(c);
    stop(trayer);
    stop(xvfb);
    fs::remove_all(work);
    return 0;
}
