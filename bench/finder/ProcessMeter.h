#pragma once

#include <algorithm>
#include <chrono>
#include <fcntl.h>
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
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", 1);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Measured m;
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
