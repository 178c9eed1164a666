#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which file a path names: its device and inode, which a rename within one file system keeps,
// and its birth time (nanoseconds; 0 where the file system keeps none), which tells a new file
// apart from a deleted one whose inode number it got.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t birth = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One file or folder to rename, with the facts the placeholders need. Dates are seconds since
// 1970-01-01 UTC; a date the file system doesn't give is `distantPast`.
struct RenameItem {
    // 0001-01-01 00:00:00 UTC, the earliest date there is.
    static constexpr double distantPast = -62135596800.0;

    std::filesystem::path path;
    // A directory; links, even to folders, are renamed themselves and count as files.
    bool isFolder = false;
    double modified = distantPast;
    double created = distantPast;

    friend bool operator==(const RenameItem&, const RenameItem&) = default;

    // The item's current name, as the file system's bytes.
    std::string name() const
    {
        // What follows the last slash is the path's file name, empty after a trailing slash.
        const std::string& p = path.native();
        const size_t slash = p.rfind('/');
        return p.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    // Reads the facts of the item at `path` itself (a link is not followed); nothing when it
    // is gone or unreadable, and the caller leaves it out.
    static std::optional<RenameItem> load(const std::filesystem::path& path);
};

// One line of the preview.
struct RenameRow {
    enum class Status {
        problem,   // the new name can't be used; `message` says why
        unchanged, // the new name is the current one
        rename,    // the item will be renamed
        skipped,   // files or folders are left out
    };

    RenameItem item;
    // As the file system's bytes; for a skipped item, its current name.
    std::string newName;
    Status status = Status::unchanged;
    QString message;

    friend bool operator==(const RenameRow&, const RenameRow&) = default;

    // Rows are told apart by the item's path.
    const std::string& id() const { return item.path.native(); }
    std::string original() const { return item.name(); }
};

// A worded failure of the engine.
struct RenameError {
    enum class Kind {
        badPattern,  // the find text as typed doesn't compile
        slowPattern, // the pattern ran past its time limit on some name
        failed,      // `text` is the whole message
    };
    Kind kind = Kind::failed;
    QString text;

    static RenameError badPattern(const QString& find) { return {Kind::badPattern, find}; }
    static RenameError slowPattern(const QString& find) { return {Kind::slowPattern, find}; }
    static RenameError failed(const QString& message) { return {Kind::failed, message}; }

    // What the user reads.
    QString description() const;
    friend bool operator==(const RenameError&, const RenameError&) = default;
};

// One performed move, kept so that the batch can be undone. Paths are the file system's bytes.
// `identity` is the file that moved, so an undo never moves another file that took its name.
struct RenameMove {
    std::string from;
    std::string to;
    std::optional<FileIdentity> identity;

    friend bool operator==(const RenameMove&, const RenameMove&) = default;

    // {"from": path, "to": path} with, when known, "device", "inode" and "birth" as decimal texts.
    // Paths that aren't UTF-8 keep their bytes (see NameText::toText).
    QJsonObject toJson() const;
    static std::optional<RenameMove> fromJson(const QJsonValue& json);
    // A batch: an array of moves in batch order; nothing when any element is unreadable.
    static QJsonArray toJson(const std::vector<RenameMove>& batch);
    static std::optional<std::vector<RenameMove>> batchFromJson(const QJsonValue& json);
};
