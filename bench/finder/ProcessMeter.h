#pragma once

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a program to its end with its output thrown away, and measures it from outside as a
// user would: wall time and peak resident memory (the children's ru_maxrss).
struct Measured {
    double ms = 0;
    double cpuMs = 0; // user and system time of all its threads: steadier on a busy machine
    long maxRssKb = 0;
    int status = -1;
};

inline Measured runMeasured(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn shares the bench's memory until the exec, where a fork would copy its page
    // tables into the program's time and leave every page of the bench to fault on its next
    // write, which the bench's own side would then pay.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Measured m;
    if (failed) {
        m.status = 127;
        return m;
    }
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.maxRssKb = usage.ru_maxrss;
    m.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
