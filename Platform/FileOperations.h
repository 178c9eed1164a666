#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// File work that must never lose or replace a user's file: moves that refuse to replace,
// copies that never follow a symbolic link, whole-file atomic writes. Tools that rename, copy
// or write the user's files go through here, so tests can inject a failure at any step.
class FileOperations {
public:
    enum class Error {
        none,
        exists,      // the destination is taken; nothing was changed
        notFound,    // the source is gone
        crossDevice, // source and destination are on different file systems
        notAllowed,  // a symbolic link, a special file, or no permission
        other,
    };

    // What an operation did; `message` is a worded error for the user when it failed.
    struct Outcome {
        Error error = Error::none;
        std::string message;
        bool ok() const { return error == Error::none; }
        static Outcome success() { return {}; }
    };

    // Where an item is found: its device and inode.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool isValid() const { return inode != 0; }
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // What a guarded move checks before it renames: each side's folder is reached from its
    // root without following a symbolic link or "..", and the item is still the one recorded.
    struct MoveGuard {
        std::filesystem::path fromRoot;
        std::filesystem::path toRoot;
        Identity expected; // not checked when invalid
    };

    virtual ~FileOperations() = default;

    // Renames `from` to `to` only if nothing exists at `to`, atomically where the file system
    // allows it. Never replaces: a taken destination answers `exists` and changes nothing.
    virtual Outcome moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Copies a regular file, or a folder with the regular files and folders inside it, to `to`,
    // which must not exist. Symbolic links and special files are never followed: inside a folder
    // they are skipped, as the source itself they answer `notAllowed`. Files larger than
    // `maxFileBytes` answer `notAllowed`. A failed copy removes what it made.
    virtual Outcome copyNoFollow(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::uintmax_t maxFileBytes = UINTMAX_MAX) = 0;

    // Writes `bytes` whole: a reader sees the old file or the new one, never a mix. `mode`
    // applies to the new file; a symbolic link planted at `file` is replaced, never followed.
    virtual Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                                    unsigned mode = 0600) = 0;

    // Removes one file or empty folder (never a tree).
    virtual Outcome removeItem(const std::filesystem::path& item) = 0;

    // The identity of the item at `item` itself (a link is not followed); invalid when nothing
    // is there or it can't be read.
    virtual Identity identity(const std::filesystem::path& item);

    // As moveNoReplace, after the guard's checks. A folder on the way that is a link, or a path
    // outside its root, answers `notAllowed`; an item that is no longer the recorded one answers
    // `notFound`. Either way nothing moves.
    virtual Outcome moveGuarded(const std::filesystem::path& from, const std::filesystem::path& to,
                                const MoveGuard& guard);

    // Changes nothing and answers `other` with "File operations aren't available."
    static std::shared_ptr<FileOperations> unavailable();
};
