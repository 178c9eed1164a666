#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        unsupported, // the file system can't do this; nothing was changed
        other,
    };

    // What an operation did; `message` is a worded error for the user when it failed.
    struct Outcome {
        Error error = Error::none;
        std::string message;
        bool ok() const { return error == Error::none; }
        static Outcome success() { return {}; }
    };

    // Which file a path names: a rename within one file system keeps all three. The birth time
    // (nanoseconds, 0 where the file system keeps none) tells a new file from a deleted one
    // whose inode number it was given.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t birth = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // Device and inode only, for records that keep no birth time.
    static bool sameItem(const Identity& a, const Identity& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }

    // What a guarded move checks before it renames: each side's folder is reached from its
    // root without following a symbolic link or "..", and the item is still the one recorded
    // (device and inode; not checked when absent).
    struct MoveGuard {
        std::filesystem::path fromRoot;
        std::filesystem::path toRoot;
        std::optional<Identity> expected;
    };

    virtual ~FileOperations() = default;

    // Renames `from` to `to` only if nothing exists at `to`, atomically where the file system
    // allows it. Never replaces: a taken destination answers `exists` and changes nothing.
    virtual Outcome moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Copies a regular file, or a folder with the regular files and folders inside it, to `to`,
    // which must not exist; every item copied keeps its times. Symbolic links and special files are never
    // followed: inside a folder they are skipped, as the source itself they answer `notAllowed`. Files larger
    // than `maxFileBytes` answer `notAllowed`. A failed copy removes what it made.
    virtual Outcome copyNoFollow(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::uintmax_t maxFileBytes = UINTMAX_MAX) = 0;

    // Writes `bytes` whole: a reader sees the old file or the new one, never a mix. `mode`
    // applies to the new file; a symbolic link planted at `file` is replaced, never followed.
    virtual Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                                    unsigned mode = 0600) = 0;

    // Makes a new file holding `bytes` only if nothing exists at `file` (a symbolic link counts
    // as something): never replaces. It gets `mode` exactly, or without one the default
    // permissions the umask leaves. A failed write removes the file it made; a mode the file
    // system refuses is a failure too, but leaves the file as it was written.
    virtual Outcome createNew(const std::filesystem::path& file, std::string_view bytes,
                              std::optional<unsigned> mode = std::nullopt) = 0;
    // Removes one file or empty folder (never a tree).
    virtual Outcome removeItem(const std::filesystem::path& item) = 0;

    // The item at `path` itself (a link is not followed); nothing when nothing is there or it
    // can't be read.
    virtual std::optional<Identity> identity(const std::filesystem::path&) { return std::nullopt; }

    // Whether names in this folder that differ only in case name one item (vfat, exFAT, NTFS,
    // SMB shares, ext4 and f2fs folders with casefolding). False when it can't tell.
    virtual bool foldsCase(const std::filesystem::path&) { return false; }

    // Which of `names` are taken in `folder`, one answer per name, from one reading of the
    // folder: for many names, far fewer calls than `identity` for each. Nothing where a listing
    // might answer otherwise than `identity` would (a file system that may fold case or
    // normalize names, a folder that can't be read or searched, a name with a slash) or the
    // folder holds many more entries than there are names; then ask `identity`.
    virtual std::optional<std::vector<char>> takenIn(const std::filesystem::path& folder,
                                                     const std::vector<std::string_view>& names)
    {
        (void)folder;
        (void)names;
        return std::nullopt;
    }

    // As moveNoReplace, after the guard's checks. A folder on the way that is a link, or a path
    // outside its root, answers `notAllowed`; an item that is no longer the recorded one answers
    // `notFound`. Either way nothing moves.
    virtual Outcome moveGuarded(const std::filesystem::path& from, const std::filesystem::path& to,
                                const MoveGuard& guard);

    // Swaps the items at `a` and `b` in one step, atomically: each name then holds what the
    // other held, and no moment passes with either name empty. Both must exist. A file system
    // that can't swap answers `unsupported` and changes nothing (as does this default).
    virtual Outcome exchange(const std::filesystem::path& a, const std::filesystem::path& b);

    // Changes nothing and answers `other` with "File operations aren't available."
    static std::shared_ptr<FileOperations> unavailable();
};
