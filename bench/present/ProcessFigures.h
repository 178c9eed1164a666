#pragma once

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// What the X benches measure and print, in one place.
namespace ProcessFigures {

struct Stat {
    double min, median, max;
};

inline Stat stat(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return {-1, -1, -1};
    return {v.front(), v[v.size() / 2], v.back()};
}

// Runs the event loop, sleeping while nothing happens (one timer ends it).
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user + system) of a process, every thread.
inline double cpuOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The pid of the child of `parent` (this process by default) named `name` (as /proc's comm says
// it), or -1.
inline pid_t childNamed(const QByteArray& name, pid_t parent = getpid())
{
    const pid_t self = parent;
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : all) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = f.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        // The parent's pid is the second field after the name.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) == name && fields.value(1).toInt() == self) return pid;
    }
    return -1;
}

inline double ownCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace ProcessFigures
