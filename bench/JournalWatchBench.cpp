// The file journal's watch against `inotifywait -r` on the same tree of 20,000 folders and
// 100,000 files: time from start to "every folder watched" and the peak memory of the process,
// in interleaved rounds. Then pairing 100,000 raw events and the journal file of 5,000 entries.
//   bin/journal-watch-bench [rounds]
#include "KettlewingKit/Journal/JournalRules.h"
#include "Platform/Linux/InotifyFileEvents.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Lies outside any one run's scratch space and is left in place at the end, so later runs reuse
// the tree instead of creating 100,000 files again.
const fs::path tree = fs::temp_directory_path() / "kw-journal-bench" / "home";

void makeTree()
{
    // The marker is written last, so its presence means the tree is complete. A build cut short
    // has no marker and is removed and made afresh.
    if (fs::exists(tree / "done")) return;
    fs::remove_all(tree);
    // Counts the innermost folders only: 20 × 10 × 100 = 20,000, each with five files, which makes
    // 100,000. The 220 folders above them are created on the way and not counted.
    int folders = 0;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 100; ++c) {
                const fs::path dir = tree / ("top" + std::to_string(a)) / ("mid" + std::to_string(b)) /
                                     ("f" + std::to_string(c));
                fs::create_directories(dir);
                ++folders;
                for (int f = 0; f < 5; ++f)
                    std::ofstream(dir / ("file" + std::to_string(f) + ".txt")) << "x";
            }
    std::ofstream(tree / "done") << folders;
}

// Reads the kernel's high-water mark of resident memory, so the process must still be running. For
// "VmHWM:   5120 kB" the first six characters are cut, stol skips the blanks and stops before the
// unit, giving 5120. Without such a line the answer is -1.
long peakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// In either field, -1 stands for a value that could not be obtained.
struct Run {
    double seconds;
    long kib;
};

// Starts argv, waits for `marker` on the stream it writes to, then reads its peak memory.
Run measure(std::vector<std::string> args, bool markerOnStderr, const std::string& marker)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the stream that carries the marker goes into the pipe; the other stays the bench's own,
    // so error text from our child still reaches the terminal.
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], markerOnStderr ? 2 : 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    // The pointers refer to the strings in args, which is this function's own copy and outlives
    // the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Started before the spawn, so loading the program counts for both sides alike.
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {-1, -1};
    ::close(pipefd[1]);
    std::string seen;
    char buf[4096];
    double seconds = -1;
    while (true) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        // The parent closed its write end above, so read returns 0 once the child has exited. A
        // child that fails before printing its marker therefore ends the loop with seconds still
        // at -1 instead of hanging it.
        if (n <= 0) break;
        seen.append(buf, size_t(n));
        // Searches everything received so far, since a marker may arrive split over two reads.
        if (seen.find(marker) != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    // Taken before the SIGTERM below, because the memory lines disappear from the status file when
    // the process ends. Both programs stay alive after their marker, so the figure covers the
    // whole set-up.
    const long kib = peakKiB(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(pipefd[0]);
    posix_spawn_file_actions_destroy(&actions);
    return {seconds, kib};
}

// Our side of the comparison, run as a process of its own so that its peak memory holds nothing of
// the bench's. It watches the tree, or a folder given after --child, prints the marker that
// measure waits for, then sleeps until it is killed.
int child(int argc, char** argv)
{
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    FileEvents::Options options;
    options.roots = {argc > 2 ? fs::path(argv[2]) : tree};
    std::string error;
    auto watch = InotifyFileEvents().watch(
        options, [](std::vector<FileEvents::Event>) {},
        [&](const FileEvents::Status& s) {
            std::lock_guard lock(m);
            // Only ever set, never cleared, so a later status that is not ready cannot undo it
            // before the waiting thread looks.
            if (s.ready) ready = true;
            cv.notify_all();
        },
        &error);
    if (!watch) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    {
        std::unique_lock lock(m);
        // The predicate is checked before sleeping, so a ready status that came before this line
        // is not missed.
        cv.wait(lock, [&] { return ready; });
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in full blocks and the process now goes to sleep, so without
    // the flush the marker would never reach the parent.
    std::fflush(stdout);
    ::pause();
    return 0;
}

// Needs at least one value, as it reads the first and last. It sorts its own copy, and for an even
// count the median is the upper of the middle two: of 1, 2, 3, 4 it prints 3.
void summary(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-34s min %8.3f  median %8.3f  max %8.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Times the journal's pure work in this process, with no file system involved. The inputs are
// built before the clock starts, and each result's size is checked so that a fast but lossy pass
// does not go unnoticed.
void pairing()
{
    const JournalPlaces places = JournalPlaces::withHome("/home/ann");
    std::vector<FSRawEvent> events;
    for (std::uint64_t i = 1; i <= 50000; ++i) {
        // Each file yields two events with the same number i, one under Documents and one on the
        // Desktop. Pairing should join them into one entry, so 100,000 events must give 50,000.
        FSRawEvent a{"/home/ann/Documents/f" + std::to_string(i) + ".txt", i, true, false, false, 0, 0};
        FSRawEvent b{"/home/ann/Desktop/f" + std::to_string(i) + ".txt", i, true, true, false, 1, i};
        events.push_back(a);
        events.push_back(b);
    }
    std::vector<double> ms;
    for (int r = 0; r < 5; ++r) {
        const auto t = Clock::now();
        const auto out = JournalRules::pair(events, places, 0);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        if (out.entries.size() != 50000) std::printf("pairing lost entries\n");
    }
    summary("pair 100,000 raw events (ms)", ms);

    std::vector<JournalEntry> entries;
    for (int i = 0; i < 5000; ++i)
        entries.push_back(JournalEntry::make(
            7e8 - i, JournalEntry::Kind::moved,
            "/home/ann/Documents/Projects/Some folder/file " + std::to_string(i) + ".txt",
            "/home/ann/Desktop/Archive 2026/file " + std::to_string(i) + ".txt", false, 1, i + 1));
    std::vector<double> enc, dec;
    // Kept outside the loop because the size is printed after the last round.
    QByteArray bytes;
    for (int r = 0; r < 5; ++r) {
        auto t = Clock::now();
        bytes = JournalFile::encode(entries);
        enc.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        t = Clock::now();
        const auto back = JournalFile::decode(bytes);
        dec.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        if (!back || back->size() != entries.size()) std::printf("journal file lost entries\n");
    }
    std::printf("journal of 5,000 entries: %lld bytes\n", qlonglong(bytes.size()));
    summary("encode 5,000 entries (ms)", enc);
    summary("decode 5,000 entries (ms)", dec);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before anything else: the bench starts this same program for its own side, which must
    // not build the tree or start rounds itself.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    // At least one round always runs, which summary depends on; a word that is not a number reads
    // as 0 and becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    makeTree();
    const std::string self = fs::canonical("/proc/self/exe");
    std::vector<double> ourTime, theirTime, timeRatio, memRatio;
    std::vector<double> ourMem, theirMem;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, and each starting first in turn, so the machine's load falls on both.
        Run ours, theirs;
        auto runOurs = [&] { ours = measure({self, "--child"}, false, "ready\n"); };
        auto runTheirs = [&] {
            // With -m inotifywait keeps running after an event, so it is still there when its
            // memory is read. It announces its finished set-up on stderr, hence the true.
            theirs = measure({"inotifywait", "-r", "-m", "-e", "create,delete,move", tree.string()}, true,
                             "Watches established.");
        };
        if (r % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        ourTime.push_back(ours.seconds);
        theirTime.push_back(theirs.seconds);
        ourMem.push_back(double(ours.kib));
        theirMem.push_back(double(theirs.kib));
        // Divided round by round, so the median printed is that of the paired ratios, not the
        // ratio of the two medians. Below 1 means ours took less.
        timeRatio.push_back(ours.seconds / theirs.seconds);
        memRatio.push_back(double(ours.kib) / double(theirs.kib));
    }
    std::printf("tree: 20,000 folders, 100,000 files in %s; %d rounds\n", tree.c_str(), rounds);
    summary("ours: set-up (s)", ourTime);
    summary("inotifywait -r: set-up (s)", theirTime);
    summary("set-up ratio ours/inotifywait", timeRatio);
    summary("ours: peak memory (KiB)", ourMem);
    summary("inotifywait -r: peak memory (KiB)", theirMem);
    summary("memory ratio ours/inotifywait", memRatio);
    pairing();
    return 0;
}
