// The Run launcher as a user meets it: kettlewing running on a private Xvfb with openbox and
// trayer, its launcher opened with its hot key and a query typed through XTest one key at a time;
// the clock runs from the last key to the rows painted, seen as the damage the server reports
// inside the launcher's window that changed its pixels (from outside the app). Anchors in the same
// rounds, interleaved (ABAB, then BABA), typing the same keys: `rofi -show drun` over the same 300
// desktop entries for app rows, and `rofi -dmenu -i` over the same 20,000 file paths for file rows.
// rofi is a bench-only package (scripts/packages.txt).
// - app rows: kettlewing with file search off; its rows are in the first frame painted after
//   the key (the search then waits its pause and repaints the same rows);
// - file rows: kettlewing with file search on, over a plocate index of the 20,000 files
//   (KETTLEWING_FILE_INDEX); the rows are painted by the last drawing before 400 ms of quiet.
//   The launcher waits 90 ms after the last key before it searches files: the figure is given
//   as measured and less that pause.
//   bin/run-match-bench <bin folder> [rounds] [another kettlewing, timed beside this one]
#include "bench/XBench.h"

#include <cctype>
#include <fstream>
#include <random>
#include <sys/wait.h>

using namespace xbench;

namespace {

const char* const words[] = {"report", "invoice", "notes",    "draft",   "final",   "photo",
                             "scan",   "budget",  "terminal", "meeting", "summary", "project",
                             "config", "backup",  "letter",   "slides",  "data",    "sketch",
                             "music",  "video",   "recipe",   "travel",  "tax",     "contract",
                             "resume", "ffmpeg",  "settings", "sample",  "test",    "plan"};
const char* const exts[] = {"pdf", "txt", "odt", "png", "jpg", "md", "csv", "mp3", "mkv", "docx", "cpp", "h"};
const char* const folders[] = {"Documents", "Downloads", "Pictures", "Music",
                               "Videos",    "src",       "Desktop",  "work"};

template <class Array> const char* pick(std::mt19937& rng, const Array& array)
{
    return array[std::uniform_int_distribution<size_t>(0, std::size(array) - 1)(rng)];
}

// 300 desktop entries named like "Project notes 12", running nothing.
void writeApps(const fs::path& share, std::mt19937& rng)
{
    const fs::path folder = share / "applications";
    fs::create_directories(folder);
    for (int i = 0; i < 300; ++i) {
        std::string name = pick(rng, words);
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
        name += std::string(" ") + pick(rng, words) + " " + std::to_string(i);
        std::ofstream(folder / ("bench-app-" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\nTerminal=false\n";
    }
}

// 20,000 empty files under the home folder; answers their paths.
std::vector<std::string> writeFiles(const fs::path& home, std::mt19937& rng)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 20000; ++i) {
        fs::path path = home / pick(rng, folders);
        const int depth = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int d = 0; d < depth; ++d)
            path /= std::string(pick(rng, words)) + std::to_string(d);
        fs::create_directories(path);
        path /= std::string(pick(rng, words)) + "-" + pick(rng, words) + "-" + std::to_string(i) + "." +
                pick(rng, exts);
        std::ofstream{path};
        paths.push_back(path.string());
    }
    return paths;
}

bool runs(const std::vector<std::string>& argv)
{
    const pid_t pid = launchChild(argv, {}, {});
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = binFolder(argc, argv, "[rounds] [another kettlewing, timed beside this one]");
    if (bin.empty()) return 2;
    const int rounds = argument(argc, argv, 2, 11);
    // Another kettlewing binary timed in the same rounds (before and after a change); its
    // window's instance name is its file name.
    const char* before = argc > 3 ? argv[3] : nullptr;
    const std::string otherName = before ? fs::path(before).filename().string() : std::string();
    char tmpl[] = "/tmp/kw-run-bench-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    const fs::path home = work / "home", share = work / "share", index = work / "files.db";
    std::mt19937 rng(20261216);
    writeApps(share, rng);
    const auto paths = writeFiles(home, rng);
    {
        std::ofstream list(work / "files.txt");
        for (const auto& p : paths)
            list << p << '\n';
    }
    if (!runs({"updatedb", "-o", index.string(), "-U", home.string(), "-l", "no", "--prunepaths", "",
               "--prunenames", "", "--prunefs", ""})) {
        std::fprintf(stderr, "updatedb failed (plocate is in scripts/packages.txt)\n");
        return 1;
    }

    Desk desk(openbox(true));
    if (!desk.ok()) return 1;
    XSession& session = desk.session;
    Screen& screen = desk.screen();
    // Each kettlewing in a home of its own over the same files and apps; the other build has
    // its own settings (its key is E) and channel.
    const Home ourHome(home), otherHome(work / "before");
    std::vector<std::string> env = ourHome.env(), otherEnv = otherHome.env();
    for (auto* e : {&env, &otherEnv}) {
        e->push_back("XDG_DATA_DIRS=" + share.string());
        e->push_back("KETTLEWING_FILE_INDEX=" + index.string());
    }
    // The other build finds the files in the same home.
    otherEnv[0] = "HOME=" + home.string();
    // Types all but the last key with the drawing settled after each, then times the last.
    auto typeQuery = [&](const std::string& query, int quietMs, const Rect& area) {
        for (size_t i = 0; i + 1 < query.size(); ++i) {
            screen.keys().type(query[i]);
            screen.settle(250);
        }
        screen.settle(200);
        screen.snapshot(area);
        const auto t0 = Clock::now();
        screen.keys().type(query.back());
        return screen.collect(t0, quietMs);
    };
    // Waits for the window named `cls` to come and take the keyboard, times the query's last
    // key in it, closes it with Escape.
    auto timeIn = [&](const std::string& cls, int ms, const std::string& query, int quietMs) {
        std::optional<Found> window;
        if (!waitUntil([&] { return (window = screen.findWindow(cls)).has_value(); }, ms))
            return Painting::Times{};
        waitUntil([&] { return focused(screen.c, window->window); }, 3000);
        screen.settle(300);
        const Painting p = typeQuery(query, quietMs, window->area);
        screen.tap({Keys::escape});
        return p.within(window->area);
    };
    // Opens a kettlewing's launcher with its key, times the query's last key, closes it.
    auto ours = [&](const std::string& query, int quietMs, std::uint32_t key, const std::string& cls) {
        screen.hotKey(key);
        const Painting::Times t = timeIn(cls, 5000, query, quietMs);
        waitUntil([&] { return !screen.findWindow(cls); }, 3000);
        screen.settle(200);
        return t;
    };
    // Starts rofi, times the query's last key, closes it.
    auto theirs = [&](const std::string& command, const std::string& query, int quietMs) {
        const pid_t rofi = spawn(session, {"sh", "-c", command}, env);
        const Painting::Times t = timeIn("rofi", 10000, query, quietMs);
        if (!waitUntil([&] { return exited(rofi); }, 3000)) stop(rofi);
        return t;
    };

    struct Phase {
        const char* title;
        bool files;
        std::string query, anchor;
    };
    const Phase phases[] = {
        {"app rows", false, "proj", "exec rofi -show drun"},
        {"file rows", true, "tax-s", "exec rofi -dmenu -i < '" + (work / "files.txt").string() + "'"},
    };
    std::printf("Run launcher on Xvfb with openbox: 300 desktop entries, 20,000 files, %d rounds\n", rounds);
    header("kettlewing", "rofi");
    for (const Phase& phase : phases) {
        const std::string files = std::string(R"("run.files":)") + (phase.files ? "true" : "false");
        ourHome.preferences({"run"}, {{"run", 15}}, files);
        const pid_t app = spawn(session, {(bin / "kettlewing").string()}, env);
        pid_t other = -1;
        if (before) {
            otherHome.preferences({"run"}, {{"run", 14}}, files);
            other = spawn(session, {before}, otherEnv);
        }
        if (!screen.waitHeld('r', 20000) || (before && !screen.waitHeld('e', 20000))) {
            std::fprintf(stderr, "kettlewing did not take its key\n");
            stop(app);
            stop(other);
            return 1;
        }
        sleepMs(1000);
        const int quiet = phase.files ? 400 : 300;
        std::vector<double> mine, anchor, lessPause, others;
        for (int r = 0; r < rounds; ++r) {
            Painting::Times a, b, o;
            if (r % 2 == 0) {
                a = ours(phase.query, quiet, 'r', "kettlewing");
                if (before) o = ours(phase.query, quiet, 'e', otherName);
                b = theirs(phase.anchor, phase.query, quiet);
            } else {
                b = theirs(phase.anchor, phase.query, quiet);
                if (before) o = ours(phase.query, quiet, 'e', otherName);
                a = ours(phase.query, quiet, 'r', "kettlewing");
            }
            others.push_back(phase.files ? o.last : o.firstFrame);
            mine.push_back(phase.files ? a.last : a.firstFrame);
            lessPause.push_back(a.last < 0 ? -1 : a.last - 90);
            anchor.push_back(b.last);
        }
        stop(app);
        stop(other);
        const std::string what =
            std::string("last key of '") + phase.query + "' to " + phase.title + " painted";
        if (phase.files) {
            row(what + " (rofi -dmenu -i)", mine, anchor);
            row(what + ", less the launcher's 90 ms pause", lessPause, anchor);
        } else {
            row(what + " (rofi -show drun)", mine, anchor);
        }
        if (before) {
            row(what + ", the other build", others, anchor);
            row(what + ": this build against the other (in place of rofi)", mine, others);
        }
    }
    fs::remove_all(work);
    return 0;
}
