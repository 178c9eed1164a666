#include "KettlewingKit/Core/StoredFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoredFile {

std::string Read::reason() const
{
    switch (status) {
    case Status::ok:
        return {};
    case Status::missing:
        return "missing";
    case Status::notRegular:
        return "not a regular file";
    case Status::tooLarge:
        return "too large";
    case Status::unreadable:
        return std::strerror(error);
    }
    return {};
}

namespace {

// Opens and checks `path` (relative to `folderFd`), then reads it, up to `maxBytes` in all: whole
// into `whole`, where a file whose size is over the bound is refused before any byte is read, or
// else piece by piece into `take`.
Read readStored(int folderFd, const char* path, std::uintmax_t maxBytes, std::string* whole,
                const std::function<void(std::string_view)>& take, struct stat* seen = nullptr)
{
    Read out;
    // Non-blocking, so a FIFO opens at once and is then refused; no controlling terminal from a
    // tty put in its place.
    const int fd = ::openat(folderFd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.error = errno;
        if (errno == ENOENT || errno == ENOTDIR)
            out.status = Status::missing;
        else if (errno == ELOOP)
            out.status = Status::notRegular;
        else
            out.status = Status::unreadable;
        return out;
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (stated && seen) *seen = st;
    if (!stated) {
        out.error = errno;
        out.status = Status::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        out.status = Status::notRegular;
    } else if (whole && std::uintmax_t(st.st_size) > maxBytes) {
        out.status = Status::tooLarge;
    } else {
        out.status = Status::ok;
        if (whole) whole->reserve(size_t(st.st_size));
        const auto give = [&](std::string_view piece) {
            if (whole)
                whole->append(piece);
            else
                take(piece);
        };
        std::uintmax_t done = 0;
        char buffer[65536];
        // The file may grow while it is read: the bound holds for what is read, not for the size.
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.error = errno;
                out.status = Status::unreadable;
                break;
            }
            if (n == 0) break;
            const std::uintmax_t room = maxBytes - done;
            if (std::uintmax_t(n) > room) {
                if (room > 0 && !whole) give(std::string_view(buffer, size_t(room)));
                out.status = Status::tooLarge;
                break;
            }
            give(std::string_view(buffer, size_t(n)));
            done += std::uintmax_t(n);
        }
    }
    ::close(fd);
    return out;
}

} // namespace

Read read(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    std::string bytes;
    Read out = readStored(AT_FDCWD, file.c_str(), maxBytes, &bytes, {});
    if (out.ok()) out.bytes = std::move(bytes);
    return out;
}

Read readAt(int folderFd, const std::string& name, std::uintmax_t maxBytes, struct stat* seen)
{
    std::string bytes;
    Read out = readStored(folderFd, name.c_str(), maxBytes, &bytes, {}, seen);
    if (out.ok()) out.bytes = std::move(bytes);
    return out;
}

Read readInPieces(const std::filesystem::path& file, std::uintmax_t maxBytes,
                  const std::function<void(std::string_view)>& take)
{
    return readStored(AT_FDCWD, file.c_str(), maxBytes, nullptr, take);
}

} // namespace StoredFile
