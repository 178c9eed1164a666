// The hosts editor's per-keystroke work on a 100,000-line blocklist (decode, parse, check,
// write back to compare with the file as loaded, and let go of the previous model, as text mode
// does on every change) against awk splitting the same file into fields, in one run,
// interleaved: `bin/hosts-bench [rounds]`. awk is started with posix_spawn, as any shell would,
// so its figure is not loaded with the cost of forking this process. Prints min/median/max of
// each and of the ratio (ours / awk; below 1 is faster), by the clock and by CPU time (user +
// system; awk's from its rusage), the second less moved by other work on a loaded machine.
// A second awk, in the same rounds, does what the check does besides splitting: comments and
// switched-off entries told apart, addresses and host names matched against patterns, and each
// enabled name's first address kept to find names with two; its ratio is printed too.
#include "KettlewingKit/Hosts/HostsFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms(const timeval& t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

QByteArray blocklist(int lines)
{
    QByteArray text = "# Blocklist\n127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n\n";
    for (int i = 0; i < lines; ++i)
        text += "0.0.0.0 ads" + QByteArray::number(i) + ".tracker-" + QByteArray::number(i % 97) +
                ".example.com\n";
    return text;
}

void report(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-24s min %8.2f  median %8.2f  max %8.2f\n", what, v.front(), v[v.size() / 2], v.back());
}

// One keystroke's work in text mode; `previous` is the model the editor holds.
bool keystroke(const QString& path, std::optional<HostsFile>& previous)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const auto text = HostsFile::decode(f.readAll());
    if (!text) return false;
    HostsFile parsed = HostsFile::parse(*text);
    const auto check = parsed.check();
    const QString written = parsed.text();
    // The editor replaces its model once the new one is made: the last one goes now.
    previous = std::move(parsed);
    return check.problems.isEmpty() && !written.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    // `--keystrokes N FILE`: only our side, N keystrokes on FILE, for timing the process as a
    // whole against a shell that runs awk N times.
    if (argc == 4 && std::strcmp(argv[1], "--keystrokes") == 0) {
        std::optional<HostsFile> previous;
        for (int i = std::max(1, std::atoi(argv[2])); i > 0; --i)
            if (!keystroke(QString::fromLocal8Bit(argv[3]), previous)) return 1;
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString path = dir.filePath("hosts");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(blocklist(100000));
    }
    const QByteArray file = path.toLocal8Bit();
    const QByteArray program = "!/^#/ && NF >= 2 { n += NF - 1 } END { print n }";
    char* awkArgs[] = {const_cast<char*>("awk"), const_cast<char*>(program.constData()),
                       const_cast<char*>(file.constData()), nullptr};
    const QByteArray sameWork = R"AWK({
    line = $0; enabled = 1
    if (line ~ /^[ \t]*#/) { enabled = 0; sub(/^[ \t]*#+/, "", line) }
    sub(/#.*/, "", line)
    n = split(line, f, /[ \t]+/); s = f[1] == "" ? 2 : 1
    if (n - s + 1 < 2) next
    a = f[s]
    if (a !~ /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/ && a !~ /:/) next
    for (i = s + 1; i <= n; i++)
        if (f[i] != "" && (length(f[i]) > 253 || f[i] !~ /^([A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?\.)*[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?$/)) next
    entries++
    if (!enabled) next
    for (i = s + 1; i <= n; i++)
        if (f[i] != "") { if (f[i] in first) { if (first[f[i]] != a) twice++ } else first[f[i]] = a }
}
END { print entries, twice + 0 })AWK";
    char* sameWorkArgs[] = {const_cast<char*>("awk"), const_cast<char*>(sameWork.constData()),
                            const_cast<char*>(file.constData()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    // Clock and CPU milliseconds of one awk run, or none when it fails.
    auto runAwk = [&quiet](char** args) -> std::optional<std::pair<double, double>> {
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "awk", &quiet, nullptr, args, environ) != 0) return std::nullopt;
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return std::pair{ms(Clock::now() - start), ms(usage.ru_utime) + ms(usage.ru_stime)};
    };
    std::vector<double> ours, awk, ratio, oursCPU, awkCPU, ratioCPU, same, sameRatio, sameRatioCPU;
    std::optional<HostsFile> previous;
    for (int r = 0; r < rounds; ++r) {
        const double cpu = cpuMs();
        const auto a = Clock::now();
        if (!keystroke(path, previous)) return 1;
        const auto b = Clock::now();
        oursCPU.push_back(cpuMs() - cpu);

        const auto fields = runAwk(awkArgs);
        if (!fields) return 1;
        awkCPU.push_back(fields->second);
        ratioCPU.push_back(oursCPU.back() / awkCPU.back());
        ours.push_back(ms(b - a));
        awk.push_back(fields->first);
        ratio.push_back(ours.back() / awk.back());
        const auto full = runAwk(sameWorkArgs);
        if (!full) return 1;
        same.push_back(full->first);
        sameRatio.push_back(ours.back() / full->first);
        sameRatioCPU.push_back(oursCPU.back() / full->second);
    }
    posix_spawn_file_actions_destroy(&quiet);
    std::printf("100,000-line hosts file, %d rounds (ms)\n", rounds);
    report("parse+check+text", ours);
    report("awk fields", awk);
    report("ratio ours/awk", ratio);
    report("CPU parse+check+text", oursCPU);
    report("CPU awk", awkCPU);
    report("CPU ratio ours/awk", ratioCPU);
    report("awk same work", same);
    report("ratio ours/same awk", sameRatio);
    report("CPU ratio ours/same", sameRatioCPU);
    return 0;
}
