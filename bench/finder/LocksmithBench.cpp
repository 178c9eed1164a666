// Who holds a file, as a user asks it, against `lsof -t FILE` and `fuser FILE` on the same file
// held by a helper, rounds interleaved (the order turns every round):
// - Kettlewing: the running app on a private Xvfb with openbox gets the request the file-manager
//   extension sends when "What's Using This?" is chosen (over the app's socket, with its token,
//   by the extension's own code), timed from the request until the window shows the result: the
//   last change on the screen (XDamage on the root) before it rests. Users never start the scan
//   as a program of its own: the extension hands every request to the running app (starting the
//   app first if it isn't running, an app start that desktop-bench times). Dolphin's entry
//   starts the small hand-over program kettlewing-finder with "--finder", which hands the
//   request to the running app: that is timed too, the program's start included, and beside it
//   the app's own program started the same way (what the entries started before).
// - fuser as a user runs it: typed in an xterm (recalled from the shell's history), timed from
//   Return until the terminal shows its answer and the next prompt, the same measure of the
//   screen as Kettlewing's.
// - the scan alone, as the window's worker thread makes it, in this process: for context.
// - lsof and fuser: each one whole process, measured from outside.
// The machine's processes are made up to `processes` (180 unless given) with idle ones, so
// that every run scans about as many as the others.
// Usage: locksmith-bench [rounds] [folder holding kettlewing and kettlewing-finder] [processes]
//        (needs lsof, fuser from psmisc, xterm, Xvfb and openbox)
#include "KettlewingFinder/FinderExtension.h"
#include "Platform/Linux/ProcfsProcessTable.h"
#include "bench/XBench.h"
#include "bench/finder/ProcessMeter.h"
#include "tests/support/XSession.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace fs = std::filesystem;
using xbench::children;
using xbench::Clock;
using xbench::Keys;
using xbench::msSince;
using xbench::viewable;

namespace {

std::string windowName(xcb_connection_t* c, xcb_window_t w)
{
    std::string text;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (reply) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return text;
}

// The locksmith's window, on screen: a client of the window manager's frames, or a top-level.
bool windowShown(xcb_connection_t* c, xcb_window_t root)
{
    for (xcb_window_t top : children(c, root)) {
        std::vector<xcb_window_t> look{top};
        for (xcb_window_t inner : children(c, top))
            look.push_back(inner);
        for (xcb_window_t w : look)
            if (windowName(c, w) == "File Locksmith" && viewable(c, w)) return true;
    }
    return false;
}

// Damage anywhere on the screen, read by a connection of its own.
class ScreenChanges {
public:
    explicit ScreenChanges(const char* display) : m_c(xcb_connect(display, nullptr))
    {
        xcb_prefetch_extension_data(m_c, &xcb_damage_id);
        std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_damage_create(m_c, xcb_generate_id(m_c), root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_c);
        m_event = xcb_get_extension_data(m_c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    }
    ~ScreenChanges() { xcb_disconnect(m_c); }

    // When the screen last changed, once it has rested `restMs` (waiting at most `limitMs`);
    // nothing when it never changed or never rested.
    std::optional<Clock::time_point> lastChange(int restMs, int limitMs)
    {
        std::optional<Clock::time_point> last;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        const int fd = xcb_get_file_descriptor(m_c);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if ((e->response_type & 0x7f) == m_event) last = Clock::now();
                std::free(e);
            }
            if (last && Clock::now() - *last >= std::chrono::milliseconds(restMs)) return last;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* m_c;
    std::uint8_t m_event = 0;
};

int processCount()
{
    int n = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc))
            n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        ::closedir(proc);
    }
    return n;
}

std::optional<std::string> tokenOf(const std::string& preferences)
{
    for (int i = 0; i < 2000; ++i) {
        if (auto token = FinderExtension::readShared(preferences).token;
            token && fs::exists(FinderExtension::socketPath()))
            return token;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string figures(const std::vector<double>& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", *std::min_element(v.begin(), v.end()), median(v),
                  *std::max_element(v.begin(), v.end()));
    return text;
}

std::string ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    char text[96];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *std::min_element(r.begin(), r.end()), median(r),
                  *std::max_element(r.begin(), r.end()));
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path bin = argc > 2 ? fs::path(argv[2]) : self.parent_path();
    const fs::path work = fs::temp_directory_path() / ("kw-locksmith-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "home" / ".config" / "Kettlewing");
    fs::create_directories(work / "home" / "run");
    fs::permissions(work / "home" / "run", fs::perms::owner_all);
    const fs::path file = work / "held";
    std::ofstream(file) << "held";
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::open(file.c_str(), O_RDONLY);
        for (;;)
            ::pause();
    }
    const int wanted = argc > 3 ? std::atoi(argv[3]) : 180;
    std::vector<pid_t> idle;
    for (int n = processCount(); n < wanted; ++n) {
        const pid_t p = ::fork();
        if (p == 0)
            for (;;)
                ::pause();
        idle.push_back(p);
    }
    auto endIdle = [&] {
        for (pid_t p : idle)
            ::kill(p, SIGKILL);
        for (pid_t p : idle)
            ::waitpid(p, nullptr, 0);
    };

    // The app, as a user runs it, with the locksmith switched on.
    const fs::path home = work / "home";
    std::ofstream(home / ".config" / "Kettlewing" / "preferences.json")
        << R"({"welcomeDone":true,"tools.enabled":["fileLocksmith"]})";
    const std::vector<std::pair<const char*, fs::path>> places{{"HOME", home},
                                                               {"XDG_CONFIG_HOME", home / ".config"},
                                                               {"XDG_DATA_HOME", home / ".local/share"},
                                                               {"XDG_CACHE_HOME", home / ".cache"},
                                                               {"XDG_RUNTIME_DIR", home / "run"}};
    for (const auto& [name, value] : places)
        ::setenv(name, value.c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    XSession::Options options;
    options.screens = {QSize(1920, 1080)};
    options.windowManager = true;
    XSession session(options);
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "%s\n", why);
        ::kill(holder, SIGKILL);
        endIdle();
        fs::remove_all(work);
        return 1;
    };
    if (!session.start()) return fail(qPrintable(session.error()));
    session.exportToProcess();
    const pid_t app = session.spawn({(bin / "kettlewing").string()});
    // The terminal where a user would type it; the shell recalls the command from its history.
    std::ofstream(home / ".bash_history") << "fuser " << file.string() << "\n";
    ::setenv("PS1", "$ ", 1);
    const pid_t terminal =
        session.spawn({"xterm", "-geometry", "100x" + std::to_string(std::min(80, 2 * rounds + 6)) + "+0+0",
                       "-e", "bash", "--norc", "--noprofile", "-i"});
    const auto token = tokenOf(FinderExtension::preferencesPath());
    if (!token) {
        ::kill(app, SIGTERM);
        return fail("kettlewing did not come up with its socket and token");
    }
    xcb_connection_t* c = xcb_connect(session.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ScreenChanges screen(session.display().constData());
    const xbench::Keys keys(c);
    std::optional<xbench::Found> xterm;
    xbench::waitUntil([&] { return (xterm = xbench::findWindow(c, root, "xterm")).has_value(); }, 10000);
    if (!xterm) {
        ::kill(app, SIGTERM);
        ::kill(terminal, SIGTERM);
        return fail("xterm did not show");
    }
    // Milliseconds from Return on the recalled command until the terminal rests; negative when
    // it never changed.
    auto typed = [&]() -> double {
        xbench::focus(c, xterm->window);
        if (!xbench::waitUntil([&] { return xbench::focused(c, xterm->window); }, 2000)) return -1;
        keys.tap({0xff52}); // Up
        screen.lastChange(150, 2000);
        const auto t0 = Clock::now();
        keys.tap({Keys::enter});
        const auto shown = screen.lastChange(300, 10000);
        if (!shown) return -1;
        return std::chrono::duration<double, std::milli>(*shown - t0).count();
    };
    constexpr std::uint8_t keyReturn = 36;

    FinderRequest request;
    request.action = FinderAction::locksmith;
    request.paths = {file.string()};
    request.token = *token;
    // Dolphin's entry starts the small program, which hands the request to the running app; the
    // app's own program takes the same arguments.
    const std::vector<std::vector<std::string>> dolphinEntries{
        {(bin / "kettlewing-finder").string(), "--finder", "locksmith", "--", file.string()},
        {(bin / "kettlewing").string(), "--finder", "locksmith", "--", file.string()}};
    std::vector<std::vector<double>> handOver(2); // those programs' own runs
    // Milliseconds from the request to the result on screen; negative when it never showed.
    // `entry`: none for the extension's own hand-over, else which of Dolphin's.
    auto ask = [&](int entry) -> double {
        screen.lastChange(150, 2000); // whatever was still settling
        const auto t0 = Clock::now();
        if (entry >= 0) {
            const Measured m = runMeasured(dolphinEntries[size_t(entry)]);
            if (m.status != 0) return -1;
            handOver[size_t(entry)].push_back(m.ms);
        } else if (!FinderExtension::send(request, FinderExtension::socketPath()).empty()) {
            return -1;
        }
        const auto shown = screen.lastChange(300, 10000);
        const bool open = windowShown(c, root);
        // Done (Return) closes it again; the screen settles before the next round.
        xcb_test_fake_input(c, XCB_KEY_PRESS, keyReturn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keyReturn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        for (int i = 0; i < 500 && windowShown(c, root); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (!shown || !open || windowShown(c, root)) return -1;
        return std::chrono::duration<double, std::milli>(*shown - t0).count();
    };

    const int processes = processCount();
    const std::vector<std::vector<std::string>> tools{{"lsof", "-t", file.string()},
                                                      {"fuser", file.string()}};
    const char* names[] = {"Kettlewing", "lsof -t", "fuser"};
    // 0: the extension, 1: lsof, 2: fuser, 3: Dolphin's entry, 4: the app's program as the entry,
    // 5: fuser typed in the terminal.
    constexpr int kinds = 6;
    std::vector<std::vector<double>> ms(kinds);
    const double first = ask(-1); // the first window of a run also loads what every later one reuses
    std::vector<double> inProcess;
    ProcfsProcessTable table;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        const auto scan = table.holders({file.string()}, {qint32(::getpid())});
        inProcess.push_back(msSince(start));
        if (scan.result.holders.size() != 1) {
            ::kill(app, SIGTERM);
            return fail("the scan did not find the one holder");
        }
        for (int k = 0; k < kinds; ++k) {
            const int t = (k + r) % kinds;
            if (t == 5) {
                const double seen = typed();
                if (seen < 0) {
                    ::kill(app, SIGTERM);
                    ::kill(terminal, SIGTERM);
                    return fail("the terminal did not answer");
                }
                ms[5].push_back(seen);
                continue;
            }
            if (t == 0 || t >= 3) {
                const double seen = ask(t == 0 ? -1 : t - 3);
                if (seen < 0) {
                    ::kill(app, SIGTERM);
                    return fail("the locksmith's window did not show and close");
                }
                ms[size_t(t)].push_back(seen);
                continue;
            }
            const Measured m = runMeasured(tools[size_t(t - 1)]);
            if (m.status != 0) {
                ::kill(app, SIGTERM);
                return fail("an anchor found nothing");
            }
            ms[size_t(t)].push_back(m.ms);
        }
    }
    xcb_disconnect(c);
    ::kill(app, SIGTERM);
    ::waitpid(app, nullptr, 0);
    ::kill(terminal, SIGTERM);
    ::waitpid(terminal, nullptr, 0);
    ::kill(holder, SIGKILL);
    endIdle();
    fs::remove_all(work);

    std::printf("holders of one file among %d processes, %d rounds (ms, min / median / max)\n", processes,
                rounds);
    std::printf("%-42s %s (the first of the run: %.1f)\n", "Kettlewing, request to result on screen",
                figures(ms[0]).c_str(), first);
    std::printf("%-42s %s (handing over: %s)\n", "the same from Dolphin's entry (kettlewing-finder)",
                figures(ms[3]).c_str(), figures(handOver[0]).c_str());
    std::printf("%-42s %s (handing over: %s)\n", "the same as \"kettlewing --finder\"",
                figures(ms[4]).c_str(), figures(handOver[1]).c_str());
    std::printf("%-42s %s\n", "lsof -t, whole process", figures(ms[1]).c_str());
    std::printf("%-42s %s\n", "fuser, whole process", figures(ms[2]).c_str());
    std::printf("%-42s %s\n", "fuser typed in xterm, Return to answer shown", figures(ms[5]).c_str());
    std::printf("%-42s %s\n", "the scan alone, in the running app", figures(inProcess).c_str());
    for (int t = 1; t < 3; ++t)
        std::printf(
            "ratio Kettlewing/%s, round by round: %s; from Dolphin: %s; as \"kettlewing --finder\": %s; "
            "the scan alone: %s\n",
            names[t], ratios(ms[0], ms[size_t(t)]).c_str(), ratios(ms[3], ms[size_t(t)]).c_str(),
            ratios(ms[4], ms[size_t(t)]).c_str(), ratios(inProcess, ms[size_t(t)]).c_str());
    std::printf(
        "ratio on the screen, Kettlewing/fuser typed in xterm, round by round: %s; from Dolphin: %s\n",
        ratios(ms[0], ms[5]).c_str(), ratios(ms[3], ms[5]).c_str());
    return 0;
}
