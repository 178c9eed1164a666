#pragma once

#include "KettlewingKit/Journal/JournalEntry.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

// Where the journal looks: the home folder (no trailing slash) and the folder that holds the
// items of the home Trash. The Trash is journalled even where it sits inside a hidden folder.
struct JournalPlaces {
    std::string home;
    std::string trash;

    // The home folder with its Trash directly inside it as ".Trash".
    static JournalPlaces withHome(const std::string& home) { return {home, home + "/.Trash"}; }
};

// The file journal's rules. Pure: the caller hands in whether paths exist.
namespace JournalRules {

using Exists = std::function<bool(const std::string& path)>;

// What undo will do: move the item from where it is now to a path, or why it can't.
struct UndoPlan {
    enum class Kind { move, gone };
    Kind kind = Kind::gone;
    std::string from;
    std::string to;
    QString reason;

    static UndoPlan move(std::string from, std::string to)
    {
        return {Kind::move, std::move(from), std::move(to), {}};
    }
    static UndoPlan gone(QString reason) { return {Kind::gone, {}, {}, std::move(reason)}; }
    bool isMove() const { return kind == Kind::move; }
    friend bool operator==(const UndoPlan&, const UndoPlan&) = default;
};

struct Paired {
    std::vector<JournalEntry> entries;
    std::vector<FSRawEvent> leftovers;
};

// True when changes at the path are never journalled: outside home, the Library folder,
// hidden items, saves in progress, partial downloads, and names that aren't UTF-8.
bool ignored(const std::string& path, const JournalPlaces& places);
// True when the path lies inside the Trash.
bool inTrash(const std::string& path, const JournalPlaces& places);
// What a change from one path to another is; nothing when it isn't journalled.
std::optional<JournalEntry::Kind> kind(const std::string& from, const std::string& to,
                                       const JournalPlaces& places);
// Joins the two halves of each move into an entry dated `now`; old halves without a new half
// come back as leftovers for the next batch. Events without an identity are never joined.
Paired pair(const std::vector<FSRawEvent>& events, const JournalPlaces& places, double now);
UndoPlan undoPlan(const JournalEntry& entry, const Exists& exists, const std::string& home);
// The path itself when free, else "name (restored).ext", "name (restored 2).ext", ...
std::string freeName(const std::string& path, const Exists& exists);
// Entries not older than `keepDays` at `now`, newest first (stable), at most `limit`.
std::vector<JournalEntry> prune(const std::vector<JournalEntry>& entries, int keepDays, double now,
                                int limit);
// The entries whose paths hold every word of the query, ignoring case.
std::vector<JournalEntry> search(const std::vector<JournalEntry>& entries, const QString& query);

// Path text helpers, as the rules use them.
std::string lastComponent(const std::string& path);
std::string parentFolder(const std::string& path);
// The home folder written as "~".
QString abbreviate(const std::string& path, const std::string& home);

} // namespace JournalRules
