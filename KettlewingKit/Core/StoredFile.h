#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Reads a file the app keeps, as one that anyone may have replaced: only a regular file, never
// through a symbolic link, never blocking on a FIFO or device, never more than a bound. Every
// reader of the app's stored files goes through it.
namespace StoredFile {

enum class Status {
    ok,
    // Nothing by that name, or a folder on the way is missing.
    missing,
    // A link, a FIFO, a device, a socket or a folder: left unopened or unread.
    notRegular,
    // Larger than the bound the caller gave.
    tooLarge,
    // It exists but couldn't be opened or read (permissions, I/O): `error` says why.
    unreadable,
};

struct Read {
    Status status = Status::missing;
    std::string bytes;
    // errno of the failure when unreadable.
    int error = 0;

    bool ok() const { return status == Status::ok; }
    // A short worded reason for the log and for messages ("not a regular file", "Permission
    // denied"); empty when it read.
    std::string reason() const;
};

Read read(const std::filesystem::path& file, std::uintmax_t maxBytes);
// As read, for the file `name` in the folder open as `folderFd`; `seen`, where given, gets what
// fstat says of the file opened, once it was opened.
Read readAt(int folderFd, const std::string& name, std::uintmax_t maxBytes, struct stat* seen = nullptr);
// As read, for a file too large to hold twice: the bytes go to `take` piece by piece as they
// are read, and the answer holds none. A file larger than `maxBytes` hands over its first
// `maxBytes` bytes and then answers tooLarge.
Read readInPieces(const std::filesystem::path& file, std::uintmax_t maxBytes,
                  const std::function<void(std::string_view)>& take);

} // namespace StoredFile
