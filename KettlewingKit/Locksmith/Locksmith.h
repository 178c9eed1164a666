#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One process that holds at least one target.
struct FileHolder {
    qint32 pid = 0;
    QString name;
    std::optional<std::string> program; // the executable's path as the system reports it
    quint32 uid = 0xffffffffu;          // all bits set: the owner couldn't be read
    std::vector<std::string> holds;     // paths, "… (working folder)", "… (running from here)"
    // From the application's desktop entry, where one matches the process: the name its menus
    // show and its icon (a theme name or a file). Empty otherwise.
    QString appName;
    QString icon;

    qint32 id() const { return pid; }
    friend bool operator==(const FileHolder&, const FileHolder&) = default;
};

struct LocksmithResult {
    std::vector<FileHolder> holders;
    qint64 unreadable = 0;
    friend bool operator==(const LocksmithResult&, const LocksmithResult&) = default;
};

// Which processes hold a set of files, folders or drives, decided from what the process table
// says of each process. Paths are bytes as the kernel gives them.
namespace Locksmith {

// What one process's /proc entries said; absent where they couldn't be read.
struct ProcessSnapshot {
    qint32 pid = 0;
    std::optional<quint32> uid;                      // the real uid from "status"
    std::optional<std::vector<std::string>> fdLinks; // readlink of every fd/N
    std::vector<std::string> mapsLines;              // "maps", line by line
    std::optional<std::string> cwd;                  // readlink of "cwd"
    std::optional<std::string> exe;                  // readlink of "exe"
    std::optional<std::string> comm;                 // "comm" without its newline
};

// What an fd or exe link names. The kernel marks an unlinked file with " (deleted)" and names
// memfd and anonymous objects in forms that are no paths at all.
struct Link {
    enum class Kind { file, deleted, memfd, other };
    Kind kind = Kind::other;
    std::string path; // file and deleted: the path without the mark
};
Link classifyLink(std::string_view text);

// The file behind one line of /proc/<pid>/maps, when a file backs the mapping.
std::optional<Link> mappedFile(std::string_view line);

// The real uid of a /proc/<pid>/status text.
std::optional<quint32> statusUid(std::string_view status);

// Whether `path` is one of the targets or lies below one of them.
bool matches(std::string_view path, const std::vector<std::string>& targets);

QString name(qint32 pid, const std::optional<std::string>& comm, const std::optional<std::string>& exe);

// The holder one process is for the targets, or nothing when it holds none of them.
std::optional<FileHolder> holding(const ProcessSnapshot& process, const std::vector<std::string>& targets);
// A process of another user (or of an unknown one) whose open files couldn't be listed.
bool unreadable(const ProcessSnapshot& process, quint32 currentUid);
// By name, case ignored, in the user's language; holders of equal names keep their order.
void sortByName(std::vector<FileHolder>& holders);

// Whether ending the process ends or breaks the user's session: the X server, a window manager
// or desktop shell, the session's bus, the user's service manager.
bool sessionCritical(const std::optional<std::string>& comm, const std::optional<std::string>& exe);

// The scan over snapshots taken in the system's process order; targets already resolved.
LocksmithResult holders(const std::vector<ProcessSnapshot>& processes,
                        const std::vector<std::string>& targets, const std::set<qint32>& excluding,
                        quint32 currentUid);

} // namespace Locksmith
