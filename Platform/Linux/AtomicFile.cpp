/*
 * Replaces a file in one step and clears up what interrupted saves leave behind. write() fills a
 * hidden sibling of the target, syncs it and renames it over the target, so the path holds either
 * the old bytes or the new ones. removeLeftovers() finds such siblings by their names. The two
 * meet on an exclusive flock: a writer keeps it until after the rename, and the clean-up deletes
 * only what it could lock itself.
 */
#include "Platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {
constexpr std::string_view tmpMark = ".tmp-";

std::string errorText(const char* what, const std::filesystem::path& p)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may be short: of 10 bytes offered with 4 taken, the last 6 go round again.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
} // namespace

std::string write(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    // The temporary file sits beside the target because rename() can't cross file systems.
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::random_device rd;
    int fd = -1;
    std::filesystem::path tmp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / ("." + path.filename().string() + std::string(tmpMark) + std::to_string(rd()));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (fd < 0 && errno != EEXIST) return errorText("Couldn't create", tmp);
        if (fd < 0) continue;
        // Held until the file is in place, so a start's clean-up passes it by. Taken by that
        // clean-up first, or already removed by it: another name.
        struct stat st {};
        // Only EWOULDBLOCK means another holder; where flock() fails for another reason, the save
        // goes on unlocked.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (!locked || (::fstat(fd, &st) == 0 && st.st_nlink == 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return errorText("Couldn't create", tmp);
    // open() honours the umask; the caller's mode is what the file must have.
    ::fchmod(fd, mode & 07777);
    // Synced before the rename, or a crash could leave the new name on missing contents.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        // The text is built first, since close() and unlink() may change errno.
        auto err = errorText("Couldn't write", tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    // Closed, and so let go, once it is in place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto err = errorText("Couldn't replace", path);
        ::unlink(tmp.c_str());
        ::close(fd);
        return err;
    }
    ::close(fd);
    // Makes the rename itself last through a crash; a failure here goes unreported, as the new
    // file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::size_t removeLeftovers(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view name)>& ours)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    // closedir() closes the descriptor it reads from, so it gets a duplicate and dir stays open
    // for openat() and unlinkat().
    const int listed = ::dup(dir);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0) ::close(listed);
        ::close(dir);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        // ".<name>.tmp-<digits>", as write() names them.
        const std::string_view name(entry->d_name);
        const auto mark = name.rfind(tmpMark);
        // In ".a.tmp-12" the mark is at 2 and ours() is asked about "a"; a smaller mark leaves no
        // name.
        if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2 ||
            mark + tmpMark.size() == name.size())
            continue;
        const std::string_view digits = name.substr(mark + tmpMark.size());
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (!ours(name.substr(1, mark - 1))) continue;
        const int fd =
            ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        // Compared after locking: the name may meanwhile belong to another file, and only the
        // locked one may go.
        struct stat opened {
        }, there{};
        // A save under way holds its file: it is left to finish.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == opened.st_dev && there.st_ino == opened.st_ino &&
            ::unlinkat(dir, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
    return removed;
}

} // namespace AtomicFile
