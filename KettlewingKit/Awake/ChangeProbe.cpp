/*
 * Reduces a path to a "size/time" text that can be compared with an earlier one. The QString
 * overload encodes the path and passes it to the byte overload, which uses stat to learn whether
 * anything is there, then answers from lstat alone for a non-folder, or from a single pass over
 * the entries for a folder. No state is kept between calls.
 */
#include "KettlewingKit/Awake/ChangeProbe.h"

#include <QFile>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Attributes {
    qint64 size = 0;
    double time = 0;
};

Attributes attributesOf(const struct stat& st)
{
    return {static_cast<qint64>(st.st_size),
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
}

// A failed lstat gives zeros, so a path that disappears after the caller's stat yields "0/0.0",
// not an absent signature.
Attributes ownAttributes(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) != 0) return {};
    return attributesOf(st);
}

// The shortest text that reads back as the same double, always with a fractional part.
QString timeText(double t)
{
    // Fixed notation needs over 300 characters for the largest and smallest doubles, and 400 holds
    // every finite one, so the error code in r is not looked at.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return QString::fromLatin1(s);
}

// Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
// passed.
qint64 probeSaturatingAdd(qint64 a, qint64 b)
{
    qint64 out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

QString text(qint64 size, double time)
{
    return QString::number(size) + QLatin1Char('/') + timeText(time);
}
} // namespace

std::optional<QString> ChangeProbe::signature(const QString& path)
{
    return signature(QFile::encodeName(path).toStdString());
}

std::optional<QString> ChangeProbe::signature(const std::string& nativePath)
{
    const char* path = nativePath.c_str();
    struct stat followed;
    if (nativePath.empty() || ::stat(path, &followed) != 0) return std::nullopt;
    const Attributes own = ownAttributes(path);
    if (!S_ISDIR(followed.st_mode)) return text(own.size, own.time);

    qint64 total = 0;
    double newest = own.time;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return text(total, newest);
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        Attributes a;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) a = attributesOf(st);
        total = probeSaturatingAdd(total, a.size);
        // A folder dated 10 with entries of 100 and 50 bytes dated 12.5 and 11 gives "150/12.5".
        if (a.time > newest) newest = a.time;
    }
    ::closedir(dir);
    return text(total, newest);
}
