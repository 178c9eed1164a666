// The locksmith's scan of every process for the holders of one file against `lsof -t FILE` and
// `fuser FILE`, a helper holding the file, one process per tool and round, rounds interleaved
// (the order turns every round). Wall time from outside, as a user waits for it.
// Usage: locksmith-bench [rounds]     (needs lsof and fuser, from psmisc)
//        locksmith-bench --scan FILE  (the Kettlewing side of one round)
#include "Platform/Linux/ProcfsProcessTable.h"
#include "bench/finder/ProcessMeter.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--scan") {
        const auto scan = ProcfsProcessTable("/proc", false).holders({argv[2]}, {qint32(::getpid())});
        for (const auto& h : scan.result.holders)
            std::printf("%d\n", h.pid);
        return scan.result.holders.empty() ? 1 : 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path file = fs::temp_directory_path() / ("kw-locksmith-bench-" + std::to_string(::getpid()));
    std::ofstream(file) << "held";
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::open(file.c_str(), O_RDONLY);
        for (;;)
            ::pause();
    }
    ::usleep(100000);
    int processes = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc))
            processes += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        ::closedir(proc);
    }

    const std::vector<std::vector<std::string>> tools{
        {self.string(), "--scan", file.string()}, {"lsof", "-t", file.string()}, {"fuser", file.string()}};
    const char* names[] = {"Kettlewing", "lsof -t", "fuser"};
    std::vector<std::vector<double>> ms(3);
    // The scan as the running app makes it, without a program's start: in this process.
    std::vector<double> inProcess;
    ProcfsProcessTable table;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const auto scan = table.holders({file.string()}, {qint32(::getpid())});
        inProcess.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (scan.result.holders.size() != 1) {
            std::fprintf(stderr, "the scan found %zu holders\n", scan.result.holders.size());
            ::kill(holder, SIGKILL);
            return 1;
        }
        for (int k = 0; k < 3; ++k) {
            const int t = (k + r) % 3;
            const Measured m = runMeasured(tools[size_t(t)]);
            if (m.status != 0) {
                std::fprintf(stderr, "%s found nothing (%d)\n", names[t], m.status);
                ::kill(holder, SIGKILL);
                return 1;
            }
            ms[size_t(t)].push_back(m.ms);
        }
    }
    ::kill(holder, SIGKILL);
    fs::remove(file);
    std::printf("holders of one file among %d processes, %d rounds\n", processes, rounds);
    for (int t = 0; t < 3; ++t)
        std::printf("%-11s median %.1f ms\n", names[t], median(ms[size_t(t)]));
    std::printf("Kettlewing's scan inside the running app: median %.1f ms\n", median(inProcess));
    for (int t = 1; t < 3; ++t) {
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r)
            ratio.push_back(ms[0][size_t(r)] / ms[size_t(t)][size_t(r)]);
        std::vector<double> inApp;
        for (int r = 0; r < rounds; ++r)
            inApp.push_back(inProcess[size_t(r)] / ms[size_t(t)][size_t(r)]);
        std::printf(
            "ratio Kettlewing/%s: min %.2f median %.2f max %.2f; scan in the app: min %.2f median %.2f "
            "max %.2f\n",
            names[t], *std::min_element(ratio.begin(), ratio.end()), median(ratio),
            *std::max_element(ratio.begin(), ratio.end()), *std::min_element(inApp.begin(), inApp.end()),
            median(inApp), *std::max_element(inApp.begin(), inApp.end()));
    }
    return 0;
}
