/*
 * Finds files by name through an installed index program, or by walking the home folder when there
 * is none. search takes the first program it can find and runs it once per pattern as a child
 * process; readPaths turns the output into paths, filtered and without duplicates. The cap, the
 * deadline and the cancel flag are shared by all patterns of a search. The calling thread is
 * blocked meanwhile, so cancel has to be set from another one. Paths found before a stop are still
 * returned.
 */
#include "Platform/Linux/LocateFileSearch.h"

#include "KettlewingKit/Run/RunFiles.h"
#include "KettlewingKit/Run/RunText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
using SteadyClock = std::chrono::steady_clock;

// Negative seconds count as 0, which gives a deadline that has already come. 1.5 becomes 1,500,000
// microseconds.
SteadyClock::time_point after(double seconds)
{
    return SteadyClock::now() + std::chrono::microseconds(qint64(std::max(seconds, 0.0) * 1e6));
}

// A child with its standard output on a pipe, ended and reaped when dropped.
struct Child {
    // Owned like pid: a copy of a Child would close and reap the same ones twice, so it is handed
    // on by reference.
    pid_t pid = -1;
    int out = -1;
    ~Child()
    {
        // Closed before the wait, so that a child stuck writing to a full pipe gets an error and
        // can end.
        if (out >= 0) ::close(out);
        // The test also guards kill: its default of -1 would signal every process this user may
        // signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Waits until the child has really ended, so no zombie remains; a signal merely
            // restarts the wait.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

bool spawn(Child& child, const QString& program, const QStringList& arguments)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of other programs started meanwhile. The copy that dup2 puts
    // on descriptor 1 doesn't carry the flag, so the child keeps its output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        argBytes.push_back(a.toUtf8());
    // argv holds bare pointers into argBytes, so argBytes must be complete by now and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argBytes[0].constData(), &actions, nullptr, argv.data(), environ);
    // This side's write end is closed next, also after a failure. Left open, it would keep the
    // pipe from ever reporting its end, and readPaths would run on to the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (r != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    child.pid = pid;
    child.out = pipeFds[0];
    ::fcntl(child.out, F_SETFL, ::fcntl(child.out, F_GETFL) | O_NONBLOCK);
    return true;
}

// Reads the child's paths until its end, the cap, the deadline or a cancel; keeps the visible
// ones inside the folders that were not seen before.
void readPaths(const Child& child, int cap, SteadyClock::time_point deadline, const std::atomic<bool>& cancel,
               const QStringList& folders, QSet<QString>& seen, QStringList& paths)
{
    QByteArray buffer;
    char chunk[65536];
    while (paths.size() < cap && !cancel.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) break;
        pollfd p{child.out, POLLIN, 0};
        // Short waits, so a newer keystroke's cancel is seen soon.
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 50)));
        if (r < 0 && errno != EINTR) break;
        // 0 is a wait that passed without output, below 0 one cut short by a signal. Both go back
        // to look at cancel and the deadline.
        if (r <= 0) continue;
        const ssize_t n = ::read(child.out, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        buffer.append(chunk, qsizetype(n));
        qsizetype start = 0;
        for (qsizetype nl = buffer.indexOf('\n'); nl >= 0 && paths.size() < cap;
             nl = buffer.indexOf('\n', start)) {
            const QString path = QString::fromUtf8(buffer.constData() + start, nl - start);
            start = nl + 1;
            // Paths dropped here don't count towards the cap, so hits outside the folders take no
            // room from wanted ones.
            if (!path.isEmpty() && RunFiles::visible(path) && RunFiles::inside(path, folders) &&
                !seen.contains(path)) {
                seen.insert(path);
                paths.append(path);
            }
        }
        // Keeps the unfinished last line for the next read: of "/a\n/b" the first three bytes go
        // and "/b" stays.
        buffer.remove(0, start);
    }
}
} // namespace

LocateFileSearch::LocateFileSearch(QString database, QStringList folders, QStringList programs)
    : m_database(std::move(database)), m_folders(folders.isEmpty() ? standardFolders() : std::move(folders)),
      m_programs(std::move(programs))
{
}

QStringList LocateFileSearch::standardFolders()
{
    return {QDir::homePath(), QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

FileNameSearch::Result LocateFileSearch::search(const QString& query, int cap, double seconds,
                                                const std::atomic<bool>& cancel)
{
    const QStringList tried =
        m_programs.isEmpty() ? QStringList{QStringLiteral("plocate"), QStringLiteral("locate")} : m_programs;
    QString program;
    // A name starting with a slash is used as a path, others are looked up in PATH. program ends
    // up empty if none of them can be run.
    for (const QString& name : tried) {
        program = name.startsWith(u'/') ? (QFileInfo(name).isExecutable() ? name : QString())
                                        : QStandardPaths::findExecutable(name);
        if (!program.isEmpty()) break;
    }
    if (program.isEmpty()) return walk(query, cap, seconds, cancel);

    // The index answers in its own order, not by how well a name fits: asked for the best names
    // first, the read cut at the cap keeps them. Later asks skip what an earlier one gave.
    Result result{true, {}};
    QSet<QString> seen;
    const auto deadline = after(seconds);
    const QStringList patterns = RunFiles::locatePatterns(query);
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        // The first pattern is asked in any case; later ones only while there is room and time.
        // With a cap of 50 and 50 paths from the first, the second isn't run.
        if (i > 0 && (result.paths.size() >= cap || cancel.load() || SteadyClock::now() >= deadline)) break;
        // Ignores case and compares only the last part of each path, so a matching folder name
        // doesn't bring in everything below it.
        QStringList arguments{QStringLiteral("-i"), QStringLiteral("-b")};
        if (!m_database.isEmpty()) arguments << QStringLiteral("-d") << m_database;
        // After "--" a query that starts with "-" is a name, not an option.
        arguments << QStringLiteral("--") << patterns[i];
        // Lives for one round, so this child is ended and reaped before the next starts, even if
        // reading stopped early.
        Child child;
        if (!spawn(child, program, arguments)) {
            // If the first start fails, the default Result goes back; after that, the paths
            // already found are kept.
            if (i == 0) return {};
            break;
        }
        readPaths(child, cap, deadline, cancel, m_folders, seen, result.paths);
    }
    return result;
}

FileNameSearch::Result LocateFileSearch::walk(const QString& query, int cap, double seconds,
                                              const std::atomic<bool>& cancel) const
{
    // Without an index: breadth first through the home folder, nothing hidden, no links
    // followed, bounded by the deadline and by how many entries it may look at.
    Result result{true, {}};
    const QString needle = RunText::lower(query);
    const auto deadline = after(seconds);
    std::deque<QByteArray> folders{QFile::encodeName(QDir::homePath())};
    int looked = 0;
    constexpr int mostEntries = 200'000;
    while (!folders.empty() && result.paths.size() < cap && !cancel.load() && SteadyClock::now() < deadline) {
        const QByteArray folder = folders.front();
        folders.pop_front();
        DIR* dir = ::opendir(folder.constData());
        if (!dir) continue;
        while (dirent* e = ::readdir(dir)) {
            // Counts hidden entries too, "." and ".." among them, so the limit bounds the reading
            // done and not the hits.
            if (++looked > mostEntries || result.paths.size() >= cap) break;
            if (e->d_name[0] == '.') continue;
            const QByteArray full = folder + '/' + e->d_name;
            // d_type describes the entry itself: a link to a folder is DT_LNK and isn't entered,
            // so links can't lead the walk in circles. Adding at the back makes it breadth first.
            if (e->d_type == DT_DIR) folders.push_back(full);
            if (RunText::lower(QString::fromUtf8(e->d_name)).contains(needle))
                result.paths.append(QString::fromUtf8(full));
        }
        ::closedir(dir);
        // The break inside the loop over entries leaves only that folder; this one ends the walk.
        if (looked > mostEntries) break;
    }
    return result;
}
