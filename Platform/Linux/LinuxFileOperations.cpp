/*
 * Copies, moves, swaps, creates and removes items with Linux system calls and turns errno into an
 * Outcome. Copies and moves refuse a taken name, and a copy that fails takes away what it had
 * made. Moves try renameat2 first and fall back to a hard link, or for folders to a check and a
 * rename, where the file system lacks the flag. moveGuarded does so relative to folder descriptors
 * it holds open. The queries at the end tell items apart and find which names a folder holds.
 */
#include "Platform/Linux/LinuxFileOperations.h"

#include "Platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {
using Outcome = FileOperations::Outcome;
using Error = FileOperations::Error;

// Takes errno as a value, so callers must save it before a close or unlink can change it. EEXIST
// while moving /a/b.txt gives Error::exists and "Couldn't move b.txt: File exists". Codes without
// a case stay Error::other, with the system's text.
Outcome failure(int err, const std::string& what, const fs::path& p)
{
    Error kind = Error::other;
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        kind = Error::exists;
        break;
    case ENOENT:
        kind = Error::notFound;
        break;
    case EXDEV:
        kind = Error::crossDevice;
        break;
    case EACCES:
    case EPERM:
    case ELOOP:
        kind = Error::notAllowed;
        break;
    default:
        break;
    }
    return {kind, what + " " + p.filename().string() + ": " + std::strerror(err)};
}

// Goes on after short writes: of 65536 bytes, a write that takes 40000 leaves 25536 for the next
// round. On false, errno is still that of the failed write, and part of the data may be in the
// file.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

Outcome LinuxFileOperations::copyFile(const fs::path& from, const fs::path& to, const struct stat& seen,
                                      std::uintmax_t maxBytes)
{
    // Non-blocking, so a FIFO put in the file's place since it was seen opens at once; what was
    // opened must be the file that was seen.
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return failure(errno, "Couldn't read", from);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return failure(err, "Couldn't read", from);
    }
    // Device and inode together name one file, so a match means that the opened file is the one
    // the caller saw.
    if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        ::close(in);
        return {Error::notAllowed, from.filename().string() + " was replaced by another item."};
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // Refuses early, before the target is created. A file of exactly maxBytes passes.
    if (std::uintmax_t(st.st_size) > maxBytes) {
        ::close(in);
        return {Error::notAllowed, from.filename().string() + " is too large."};
    }
    // O_EXCL fails on a taken name, a dangling link included, so from here on `to` is a file made
    // by this call. The mask drops the set-user-ID, set-group-ID and sticky bits, and the umask
    // may take more.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return failure(err, "Couldn't create", to);
    }
    char buffer[1 << 16];
    std::uintmax_t total = 0;
    Outcome result;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = failure(errno, "Couldn't read", from);
            break;
        }
        if (n == 0) break;
        // Counted before the write, so the copy never holds more than maxBytes.
        total += std::uintmax_t(n);
        // The file may grow after the size check; the cap still holds.
        if (total > maxBytes) {
            result = {Error::notAllowed, from.filename().string() + " is too large."};
            break;
        }
        if (!writeAll(out, buffer, size_t(n))) {
            result = failure(errno, "Couldn't write", to);
            break;
        }
    }
    ::close(in);
    // A file system that keeps no times still has the copy.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Set after the last write, which would otherwise move the modification time.
    if (result.ok()) ::futimens(out, times);
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // the cause.
    if (::close(out) != 0 && result.ok()) result = failure(errno, "Couldn't write", to);
    // Removing by name is right only because O_EXCL proved the file to be new.
    if (!result.ok()) ::unlink(to.c_str());
    return result;
}

namespace {
// Recurses through folders and leaves the regular files to copyFile. maxBytes limits each file,
// not the sum of them. `top` is true only for the item the caller named.
Outcome copyTree(const fs::path& from, const fs::path& to, std::uintmax_t maxBytes, bool top)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return failure(errno, "Couldn't read", from);
    if (S_ISREG(st.st_mode)) return LinuxFileOperations::copyFile(from, to, st, maxBytes);
    if (!S_ISDIR(st.st_mode)) {
        // Links and special files inside a folder are left behind; as the item itself they are refused.
        if (top) return {Error::notAllowed, from.filename().string() + " isn't a file or folder."};
        return {};
    }
    // The owner's bits are added so that the new folder can be filled: a source of 0555 is made as
    // 0755, less the umask. The call fails on an existing folder, so nothing is merged.
    if (::mkdir(to.c_str(), (st.st_mode & 0777) | 0700) != 0) return failure(errno, "Couldn't create", to);
    std::error_code ec;
    // A failure to open or to advance ends the loop with ec set, which is told apart from a normal
    // end below.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        Outcome r = copyTree(it->path(), to / it->path().filename(), maxBytes, false);
        if (!r.ok()) {
            // The whole copy goes, not just the failed item; mkdir proved that the folder was made
            // here.
            fs::remove_all(to, ec);
            return r;
        }
    }
    if (ec) {
        // Built before remove_all, which overwrites ec.
        Outcome r = {Error::other, "Couldn't read " + from.filename().string() + ": " + ec.message()};
        fs::remove_all(to, ec);
        return r;
    }
    // Once its items are in, which changed its time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}
} // namespace

Outcome LinuxFileOperations::moveNoReplace(const fs::path& from, const fs::path& to)
{
    // The kernel checks the name and renames in one step, so no item can take the name in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only these two codes mean that the flag is unknown here. Others, such as EEXIST or EXDEV,
    // are the real answer.
    if (err != EINVAL && err != ENOSYS) return failure(err, "Couldn't move", from);
    // Some file systems (network, FUSE) lack the flag. A hard link refuses a taken name just
    // as well; folders can't be linked, so they get a check just before the rename.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return failure(errno, "Couldn't move", from);
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return failure(errno, "Couldn't move", from);
        // If the old name can't be removed, the new one is taken back, so the item doesn't end up
        // under two names. errno is saved first, since the second unlink may change it.
        if (::unlink(from.c_str()) != 0) {
            int unlinkErr = errno;
            ::unlink(to.c_str());
            return failure(unlinkErr, "Couldn't move", from);
        }
        return {};
    }
    struct stat existing {};
    // lstat, so that a dangling link also counts as a taken name.
    if (::lstat(to.c_str(), &existing) == 0) return failure(EEXIST, "Couldn't move", from);
    if (::rename(from.c_str(), to.c_str()) != 0) return failure(errno, "Couldn't move", from);
    return {};
}

// Swaps two existing items in one step, so neither name is missing at any moment. A refused flag
// gets its own kind, Error::unsupported, which lets a caller tell it from a real failure.
Outcome LinuxFileOperations::exchange(const fs::path& a, const fs::path& b)
{
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    const int err = errno;
    // Network, FUSE and some older file systems refuse the flag; nothing moved.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return {Error::unsupported, "Couldn't swap " + a.filename().string() + ": " + std::strerror(err)};
    return failure(err, "Couldn't swap", a);
}

Outcome LinuxFileOperations::copyNoFollow(const fs::path& from, const fs::path& to,
                                          std::uintmax_t maxFileBytes)
{
    return copyTree(from, to, maxFileBytes, true);
}

Outcome LinuxFileOperations::writeAtomically(const fs::path& file, std::string_view bytes, unsigned mode)
{
    // An empty text means success; a failure has no finer kind than Error::other.
    std::string error = AtomicFile::write(file, bytes, mode);
    if (error.empty()) return {};
    return {Error::other, error};
}

Outcome LinuxFileOperations::createNew(const fs::path& file, std::string_view bytes,
                                       std::optional<unsigned> mode)
{
    // Without a mode the file gets 0666 less the umask, as new files commonly do. With one, the
    // mode is applied again below.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode ? *mode & 07777 : 0666);
    if (fd < 0) return failure(errno, "Couldn't create", file);
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    // Kept now, because fchmod and close may overwrite the errno of a failed write.
    int err = errno;
    // The umask may have taken bits away that the new file asks for (an executable script).
    const bool modeSet = !written || !mode || ::fchmod(fd, *mode & 07777) == 0;
    // With a mode of 0755 and a umask of 077, open gives 0700 and fchmod restores 0755. If that
    // fails, its errno replaces the one saved above.
    if (written && !modeSet) err = errno;
    // close stands first so that it runs whether or not the write succeeded.
    if (::close(fd) != 0 || !written) {
        ::unlink(file.c_str());
        return failure(written ? errno : err, "Couldn't write", file);
    }
    // What was written stays: only its mode is missing.
    if (!modeSet) return failure(err, "Couldn't set the permissions of", file);
    return {};
}

Outcome LinuxFileOperations::removeItem(const fs::path& item)
{
    // remove takes a file, a link itself or an empty folder. A folder with items fails with
    // ENOTEMPTY, which is reported as Error::exists.
    if (::remove(item.c_str()) != 0) return failure(errno, "Couldn't remove", item);
    return {};
}

namespace {
// An O_PATH descriptor of `dir`, reached from `root` one component at a time without following
// a link; -1 with errno set when that isn't possible.
int openBeneath(const fs::path& root, const fs::path& dir)
{
    const std::string r = root.native();
    const std::string d = dir.native();
    // The slash is part of the comparison: for the root /home/u, the folder /home/user is refused,
    // as its first eight characters are "/home/us" and not "/home/u/". The root "/" already ends
    // in its slash and needs its own case.
    if (r.empty() || (d != r && d.compare(0, r.size() + 1, r + "/") != 0 && r != "/")) {
        errno = EXDEV;
        return -1;
    }
    // Links in the root's own path are followed; only the components below it are held to the
    // rule.
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // With the root /home/u, /home/u/a/b leaves "a/b". If both paths are equal nothing is left,
    // and the root's descriptor is returned.
    const std::string rest = d.size() > r.size() ? d.substr(r == "/" ? 1 : r.size() + 1) : std::string();
    size_t start = 0;
    while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        const std::string part = rest.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        // The prefix test compares text only, so a ".." could still climb out of the root.
        if (part == "..") {
            ::close(fd);
            errno = EXDEV;
            return -1;
        }
        // Each step starts from the folder already held, so renaming a parent meanwhile can't lead
        // it elsewhere. A link fails here with ENOTDIR.
        int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change it; the caller reads errno.
        int err = errno;
        ::close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// Closes the descriptor at each return of the function that holds it; -1 means there is none.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};
} // namespace

// Packs the number as identity() does from statx, so that the two can be compared: device 8:1
// becomes 0x800000001.
std::uint64_t LinuxFileOperations::deviceNumber(std::uint64_t statDevice)
{
    return (std::uint64_t(major(statDevice)) << 32) | minor(statDevice);
}

Outcome LinuxFileOperations::moveGuarded(const fs::path& from, const fs::path& to, const MoveGuard& guard)
{
    const fs::path fromName = from.filename();
    const fs::path toName = to.filename();
    // The last component is used as a name inside an open folder, so it must be a real one. A path
    // that ends in a slash has an empty filename.
    if (fromName.empty() || toName.empty() || fromName == ".." || toName == ".." || fromName == "." ||
        toName == ".")
        return {Error::notAllowed, "Couldn't move " + from.filename().string() + ": It has no plain name."};
    // Turns the codes of openBeneath for a link, a non-folder or a path outside the root into
    // Error::notAllowed with the folder's name; the rest go through failure().
    auto refused = [&](int err, const fs::path& dir) -> Outcome {
        if (err == ENOTDIR || err == ELOOP || err == EXDEV)
            return {Error::notAllowed, "Couldn't move " + from.filename().string() + ": The folder " +
                                           dir.filename().string() + " is a link or lies outside its place."};
        return failure(err, "Couldn't move", from);
    };
    // Both folders stay open until the return. The calls below take names relative to them, so a
    // folder replaced by a link after this point can't redirect the move.
    Fd fromDir{openBeneath(guard.fromRoot, from.parent_path())};
    if (fromDir.fd < 0) return refused(errno, from.parent_path());
    Fd toDir{openBeneath(guard.toRoot, to.parent_path())};
    if (toDir.fd < 0) return refused(errno, to.parent_path());

    struct stat st {};
    if (::fstatat(fromDir.fd, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, "Couldn't move", from);
    // Only device and inode are passed here, without a birth time. A mismatch counts as notFound,
    // since the expected item is no longer under this name.
    if (guard.expected && !sameItem(*guard.expected, {deviceNumber(st.st_dev), std::uint64_t(st.st_ino)}))
        return {Error::notFound, from.filename().string() + " was replaced by another item."};

    if (::renameat2(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return failure(err, "Couldn't move", from);
    // The same fallback as in moveNoReplace, but relative to the held folders. The flags of 0 make
    // linkat link a symbolic link itself and not its target.
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str(), 0) != 0)
            return failure(errno, "Couldn't move", from);
        if (::unlinkat(fromDir.fd, fromName.c_str(), 0) != 0) {
            int unlinkErr = errno;
            ::unlinkat(toDir.fd, toName.c_str(), 0);
            return failure(unlinkErr, "Couldn't move", from);
        }
        return {};
    }
    struct stat existing {};
    if (::fstatat(toDir.fd, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return failure(EEXIST, "Couldn't move", from);
    if (::renameat(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str()) != 0)
        return failure(errno, "Couldn't move", from);
    return {};
}

// Describes the item itself, not what a link points to. A birth of 0 means that the file system
// doesn't report one; otherwise it is in nanoseconds, so 2 s and 5 ns give 2000000005.
std::optional<FileOperations::Identity> LinuxFileOperations::identity(const fs::path& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    Identity id{(std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_ino, 0};
    if (sx.stx_mask & STATX_BTIME)
        id.birth = std::uint64_t(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
    return id;
}

// Tells by the type of the file system whether names that differ only in case meet. Unknown types
// and failed calls answer false.
bool LinuxFileOperations::foldsCase(const fs::path& folder)
{
    struct statfs sfs {};
    if (::statfs(folder.c_str(), &sfs) != 0) return false;
    switch (static_cast<unsigned long>(sfs.f_type)) {
    case 0x4d44UL:     // vfat, msdos
    case 0x2011BAB0UL: // exFAT
    case 0x5346544eUL: // NTFS (ntfs-3g)
    case 0x7366746eUL: // NTFS (ntfs3)
    case 0xFF534D42UL: // SMB (cifs)
    case 0xFE534D42UL: // SMB2
    case 0x4244UL:     // HFS
    case 0x482bUL:     // HFS+
        return true;
    case 0xEF53UL:     // ext2/3/4
    case 0xF2F52010UL: // f2fs
        break;
    default:
        return false;
    }
    // ext4 and f2fs fold case per folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000); // FS_CASEFOLD_FL
    ::close(fd);
    return folds;
}

// Gives one entry per name, 1 if the folder lists it and 0 if not. nullopt doesn't mean that the
// names are free: it means that the listing can't settle it or would cost too much.
std::optional<std::vector<char>> LinuxFileOperations::takenIn(const fs::path& folder,
                                                              const std::vector<std::string_view>& names)
{
    // Maps each name to its first position. The keys are views, so the caller's strings must
    // outlive the call. In a, b, a the last one isn't added, and gets its answer at the end.
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string_view n = names[i];
        // A lookup of a path too long fails where the listing would find the name.
        if (n.empty() || n.find('/') != std::string_view::npos ||
            folder.native().size() + n.size() + 2 > PATH_MAX)
            return std::nullopt;
        first.emplace(n, i);
    }
    // A folder that can be read but not searched hides its items from a lookup.
    if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) return std::nullopt;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Only file systems known to find a name by its bytes alone; those that fold case per
    // folder, only in a folder without it.
    struct statfs sfs {};
    if (::fstatfs(fd, &sfs) != 0) return std::nullopt;
    switch (static_cast<unsigned long>(sfs.f_type)) {
    case 0x9123683EUL: // btrfs
    case 0x58465342UL: // XFS
        break;
    case 0xEF53UL:     // ext2/3/4
    case 0xF2F52010UL: // f2fs
    case 0x01021994UL: // tmpfs
    {
        int flags = 0;
        // A failed query counts like a set flag, since folding can't be ruled out.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & 0x40000000))
            return std::nullopt; // FS_CASEFOLD_FL
        break;
    }
    default:
        return std::nullopt;
    }
    // Past this many entries, one lookup per name costs less than reading the folder.
    const size_t budget = std::max<size_t>(1024, names.size() * 8);
    size_t entries = 0;
    std::vector<char> taken(names.size(), 0);
    // Aligned because the records are read in place as dirent64.
    alignas(8) char buffer[32768];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        for (long at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length, so each one tells where the next begins.
            at += e->d_reclen;
            // The entries "." and ".." are counted too.
            if (++entries > budget) return std::nullopt;
            const auto it = first.find(std::string_view(e->d_name));
            if (it != first.end()) taken[it->second] = 1;
        }
    }
    // Copies the answer of a first position to its duplicates: for a, b, a, taken[2] becomes
    // taken[0]. First positions map to themselves and don't change.
    for (size_t i = 0; i < names.size(); ++i)
        taken[i] = taken[first.find(names[i])->second];
    return taken;
}
