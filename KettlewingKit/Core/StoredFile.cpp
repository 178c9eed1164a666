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

Read read(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    Read out;
    // Non-blocking, so a FIFO opens at once and is then refused; no controlling terminal from a
    // tty put in its place.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
        out.status = Status::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        out.status = Status::notRegular;
    } else if (std::uintmax_t(st.st_size) > maxBytes) {
        out.status = Status::tooLarge;
    } else {
        out.status = Status::ok;
        out.bytes.reserve(size_t(st.st_size));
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
            if (out.bytes.size() + size_t(n) > maxBytes) {
                out.status = Status::tooLarge;
                break;
            }
            out.bytes.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    if (!out.ok()) out.bytes.clear();
    return out;
}

} // namespace StoredFile
