#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QByteArray;

// One recorded change of a file or folder in the home folder. Paths are the file system's
// bytes; the rules only journal paths that are valid UTF-8, so every entry can be written.
struct JournalEntry {
    enum class Kind { moved, renamed, trashed, restored };

    QUuid id;
    // Seconds since 2001-01-01 00:00 UTC, as the journal file stores it.
    double date = 0;
    Kind kind = Kind::moved;
    std::string from;
    std::string to;
    bool isFolder = false;
    bool undone = false;
    // The item's identity when it was seen at `to` (device and inode); 0 when unknown. Undo
    // moves the item only while it is still this one.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // A new entry with a fresh id, not undone.
    static JournalEntry make(double date, Kind kind, std::string from, std::string to, bool isFolder,
                             std::uint64_t device = 0, std::uint64_t inode = 0);

    // The last path components of `from` and `to`.
    QString oldName() const;
    QString newName() const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    static QString title(Kind kind);
    static QString symbol(Kind kind);
    static const std::vector<Kind>& kinds();

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// One file event as the watcher read it.
struct FSRawEvent {
    std::string path;
    // Joins the two halves of one move; 0 when the event carried none.
    std::uint64_t fileID = 0;
    bool renamed = false;
    // Something existed at `path` when the event was read.
    bool exists = false;
    bool isFolder = false;
    // The identity of what was at `path` when it existed; 0 otherwise.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FSRawEvent&, const FSRawEvent&) = default;
};

// The journal file "file-journal.json": a compact JSON array of entries, newest first, each
// with the keys "id", "date", "kind", "from", "to", "isFolder", "undone" in that order (and
// "identity", "<device>:<inode>", when known; other readers ignore it).
namespace JournalFile {

QByteArray encode(const std::vector<JournalEntry>& entries);
// The entries, or nothing when the text isn't a journal: any element that lacks a key, has a
// value of the wrong type or an unknown kind makes the whole file unreadable.
std::optional<std::vector<JournalEntry>> decode(const QByteArray& bytes);

} // namespace JournalFile
