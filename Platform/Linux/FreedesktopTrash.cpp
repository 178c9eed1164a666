#include "Platform/Linux/FreedesktopTrash.h"

#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/Linux/LinuxFileOperations.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path fromQt(const QString& s)
{
    return fs::path(QFile::encodeName(s).toStdString());
}

fs::path homeTrash()
{
    return fromQt(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) / "Trash";
}

// A folder of ours that is really a folder (never a link), made when missing.
bool ownFolder(const fs::path& p, unsigned mode)
{
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

struct TrashFolder {
    fs::path root;   // holds "files" and "info"
    fs::path topdir; // paths are recorded relative to it; empty for the home Trash
};

// The Trash for an item on device `device`: the home Trash on the home volume, else
// "$topdir/.Trash/$uid" when the volume's administrator made a sticky, unlinked ".Trash",
// else "$topdir/.Trash-$uid".
std::optional<TrashFolder> trashFor(const fs::path& item, dev_t device)
{
    const fs::path home = homeTrash();
    struct stat st {};
    fs::path probe = home;
    while (::stat(probe.c_str(), &st) != 0 && probe.has_relative_path())
        probe = probe.parent_path();
    if (st.st_dev == device) {
        // The data folder too is the user's alone, whatever the umask.
        makePrivateFolder(home.parent_path());
        if (ownFolder(home, 0700)) return TrashFolder{home, {}};
        return std::nullopt;
    }
    // The volume's top: the last folder upwards on the same device.
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
        top = top.parent_path();
    }
    const std::string uid = std::to_string(::geteuid());
    const fs::path shared = top / ".Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        ownFolder(shared / uid, 0700))
        return TrashFolder{shared / uid, top};
    if (ownFolder(top / (".Trash-" + uid), 0700)) return TrashFolder{top / (".Trash-" + uid), top};
    return std::nullopt;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t size = size_t(bytes.size());
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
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

Trash::Outcome FreedesktopTrash::moveToTrash(const fs::path& item, const fs::path& origin)
{
    const std::string name = origin.filename().string();
    const Outcome refused{{}, "Couldn't move " + name + " to the Trash."};
    std::error_code ec;
    const fs::path source = fs::absolute(item, ec).lexically_normal();
    const fs::path place = fs::absolute(origin, ec).lexically_normal();
    if (ec) return refused;
    struct stat st {};
    if (!source.has_filename() || ::lstat(source.c_str(), &st) != 0) return refused;
    const auto trash = trashFor(source, st.st_dev);
    if (!trash || !ownFolder(trash->root / "files", 0700) || !ownFolder(trash->root / "info", 0700))
        return refused;
    // Already in this Trash: nothing to do but refuse.
    if (source.parent_path() == trash->root / "files") return refused;

    const fs::path recorded = trash->topdir.empty() ? place : place.lexically_relative(trash->topdir);
    if (recorded.empty() || recorded.native().starts_with("..")) return refused;
    const QByteArray record =
        "[Trash Info]\nPath=" + QByteArray::fromStdString(recorded.native()).toPercentEncoding("/") +
        "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";

    // The record is made first and exclusively: it reserves the name in "files" too.
    for (int n = 1; n < 1000; ++n) {
        const std::string trashedName = n == 1 ? name : name + "." + std::to_string(n);
        const fs::path info = trash->root / "info" / (trashedName + ".trashinfo");
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return refused;
        }
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        if (::close(fd) != 0 || !written) {
            ::unlink(info.c_str());
            return refused;
        }
        const fs::path trashed = trash->root / "files" / trashedName;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, trashed.c_str(), RENAME_NOREPLACE) == 0)
            return {trashed, {}};
        const int err = errno;
        ::unlink(info.c_str());
        // A name in "files" without a record (left by another program): try the next.
        if (err == EEXIST) continue;
        return {{}, "Couldn't move " + name + " to the Trash: " + std::strerror(err)};
    }
    return refused;
}

std::string FreedesktopTrash::putBack(const fs::path& trashed, const fs::path& destination,
                                      const FileOperations::MoveGuard* guard)
{
    // The record sits in the Trash's "info" folder beside "files", named after the item.
    const fs::path files = trashed.parent_path();
    if (files.filename() != "files") return trashed.filename().string() + " isn't in a Trash.";
    LinuxFileOperations ops;
    const auto moved =
        guard ? ops.moveGuarded(trashed, destination, *guard) : ops.moveNoReplace(trashed, destination);
    if (!moved.ok()) {
        if (moved.error == FileOperations::Error::exists)
            return "Something named " + destination.filename().string() + " is already there.";
        return moved.message;
    }
    std::error_code ec;
    fs::remove(files.parent_path() / "info" / (trashed.filename().string() + ".trashinfo"), ec);
    return {};
}

fs::path FreedesktopTrash::homeTrashFiles() const
{
    return homeTrash() / "files";
}
