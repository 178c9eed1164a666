/*
 * Passes a long message between processes of one user as a file in a private folder. The sender
 * calls leave and sends the line it answers; the receiver gives that line to take, which reads the
 * file and unlinks it, while discard and removeStale clear what was never taken. These four open
 * the folder through openPrivateFolder and name files relative to that descriptor, so the folder
 * checked is the folder used. standardFolder gives the path without making its last part, so the
 * folder must exist before leave is called.
 */
#include "KettlewingKit/Finder/HandOverFile.h"

#include "KettlewingKit/Core/StoredFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HandOverFile {
namespace {
constexpr std::string_view referencePrefix = "@request-";
constexpr std::size_t nameDigits = 32;

// Closes on each way out of a function; a copy would close the same number twice, so it is passed
// by reference.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

std::string reason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// The folder, opened without following a link, when it is this user's and no one else's.
std::string openPrivateFolder(const std::string& folder, Descriptor& dir)
{
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) return reason("the folder can't be opened", errno);
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0) return reason("the folder can't be read", errno);
    // Any bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return "the folder isn't private";
    return {};
}

// The file's name in the folder: the reference without its "@".
std::string_view fileName(std::string_view reference)
{
    return reference.substr(1);
}
} // namespace

std::string standardFolder()
{
    const auto absolute = [](const char* name) {
        const char* value = std::getenv(name);
        return value && value[0] == '/' ? std::string(value) : std::string();
    };
    // A runtime folder named but missing (a session that lost it) is made, owner-only, as Qt
    // makes it for the app, so every side finds the same folder whoever comes first; one that
    // can't be made is as none.
    const std::string runtime = absolute("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) != 0 && errno == ENOENT)
        ::mkdir(runtime.c_str(), 0700);
    // This second stat decides, not mkdir's result, so a folder another process made in between
    // counts too.
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return runtime + "/kettlewing";
    std::string temporary = absolute("TMPDIR");
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    if (temporary.empty()) temporary = "/tmp";
    return temporary + "/kettlewing-" + std::to_string(::getuid());
}

bool isReference(std::string_view line)
{
    // 9 characters of prefix and 32 digits make 41. With only hexadecimal digits after the prefix,
    // no "/" can get into the file's name, so it can't lead out of the folder.
    if (line.size() != referencePrefix.size() + nameDigits ||
        line.substr(0, referencePrefix.size()) != referencePrefix)
        return false;
    for (const char c : line.substr(referencePrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Outcome leave(const std::string& folder, std::string_view message)
{
    if (message.size() > maxBytes) return {{}, "the request is larger than 256 MiB"};
    Descriptor dir;
    if (std::string problem = openPrivateFolder(folder, dir); !problem.empty()) return {{}, problem};
    unsigned char random[nameDigits / 2];
    // getrandom may be interrupted or give fewer bytes than asked, so the loop runs until all 16
    // are there; they make the 32 digits.
    for (std::size_t got = 0; got < sizeof random;) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, reason("no random name", errno)};
        got += std::size_t(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string line(referencePrefix);
    for (const unsigned char b : random) {
        line += hex[b >> 4];
        line += hex[b & 0xF];
    }
    const std::string name(fileName(line));
    Descriptor file;
    // O_EXCL makes this fail when the name exists, even as a link; the failure is answered without
    // trying a second name.
    file.fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) return {{}, reason("the request can't be written", errno)};
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::write(file.fd, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before unlinkat, which may set errno itself.
            const int error = errno;
            ::unlinkat(dir.fd, name.c_str(), 0);
            return {{}, reason("the request can't be written", error)};
        }
        done += std::size_t(n);
    }
    return {line, {}};
}

Taken take(const std::string& folder, std::string_view reference, std::uintmax_t limit)
{
    if (!isReference(reference)) return {{}, "it names no request file"};
    Descriptor dir;
    if (std::string problem = openPrivateFolder(folder, dir); !problem.empty()) return {{}, problem};
    const std::string name(fileName(reference));
    struct stat st {};
    // The verdict below rests on read and st alone, so the unlink can come before it and applies
    // to refused files too.
    StoredFile::Read read = StoredFile::readAt(dir.fd, name, limit, &st);
    // Read once: whatever is there goes, a link or a FIFO as well (never what a link points to).
    ::unlinkat(dir.fd, name.c_str(), 0);
    switch (read.status) {
    case StoredFile::Status::ok:
        if (st.st_uid != ::getuid()) return {{}, "its request file belongs to another user"};
        return {std::move(read.bytes), {}};
    case StoredFile::Status::notRegular:
        return {{},
                read.error == ELOOP ? "its request file is a link" : "its request file isn't a regular file"};
    case StoredFile::Status::tooLarge:
        return {{}, "its request file is too large"};
    case StoredFile::Status::missing:
    case StoredFile::Status::unreadable:
        break;
    }
    return {{}, reason("its request file can't be read", read.error)};
}

void removeStale(const std::string& folder, std::string_view keep)
{
    Descriptor dir;
    if (!openPrivateFolder(folder, dir).empty()) return;
    // fdopendir takes over the descriptor it is given and closedir closes it; the copy leaves
    // dir.fd open for fstatat and unlinkat.
    const int listed = ::dup(dir.fd);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    // At a time of 1000 the limit is 940: a file last written at 940 goes, one at 941 stays.
    const time_t oldest = ::time(nullptr) - 60;
    while (const dirent* entry = ::readdir(entries)) {
        // The "@" is put back so the name can be tested as a reference; "." and ".." fail that
        // test. An empty keep equals no reference, so it spares nothing.
        const std::string reference = "@" + std::string(entry->d_name);
        if (!isReference(reference) || reference == keep) continue;
        struct stat st {};
        if (::fstatat(dir.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid() || st.st_mtime > oldest)
            continue;
        ::unlinkat(dir.fd, entry->d_name, 0);
    }
    ::closedir(entries);
}

void discard(const std::string& folder, std::string_view reference)
{
    // Failures pass silently here; a file that stays is left to removeStale.
    if (!isReference(reference)) return;
    Descriptor dir;
    if (!openPrivateFolder(folder, dir).empty()) return;
    ::unlinkat(dir.fd, std::string(fileName(reference)).c_str(), 0);
}
} // namespace HandOverFile
