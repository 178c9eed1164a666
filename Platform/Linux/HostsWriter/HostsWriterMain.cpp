// kettlewing-hosts-writer: replaces /etc/hosts with the text on standard input, run as root by
// pkexec for the hosts editor. It trusts nothing from its caller: the text must be UTF-8 without
// NUL, within a size cap, and pass the same check the editor shows; the file must still hold
// the bytes the editor loaded (their SHA-256 is the one argument). The new file is written
// beside the old one with O_EXCL, made root:root 0644, synced and renamed over it.
//
// Once it runs (after pkexec's approval) it says "started" on standard output, so the editor can
// time the rest: nothing it does waits on anything but the file system.
//
// Exit status: 0 saved; 1 refused or failed, the reason on standard error as one line; 2 wrong
// arguments. pkexec keeps 126 and 127 for itself.
//
// The test build (never installed) also takes `--target <file>` in place of /etc/hosts and
// leaves the system's name caches alone.
#include "KettlewingKit/Hosts/HostsFile.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr qsizetype maxText = 32 * 1024 * 1024;
constexpr qsizetype maxOld = 64 * 1024 * 1024;

[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

std::string errorText(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool readAll(int fd, QByteArray& out, qsizetype cap)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, n);
        if (out.size() > cap) return true;
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool isHash(const char* s)
{
    if (std::strlen(s) != 64) return false;
    for (const char* p = s; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

// Absolute paths, no shell, an empty environment; a cache that is not there is no failure.
void runQuietly(const char* program, const char* const* argv)
{
    if (::access(program, X_OK) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* const noEnvironment[] = {nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), noEnvironment) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void flushNameCaches()
{
    const char* const resolvectl[] = {"resolvectl", "flush-caches", nullptr};
    runQuietly("/usr/bin/resolvectl", resolvectl);
    const char* const nscd[] = {"nscd", "-i", "hosts", nullptr};
    runQuietly("/usr/sbin/nscd", nscd);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv)
{
    ::umask(022);
    std::string target = "/etc/hosts";
    bool testTarget = false;
    int arg = 1;
#ifdef KETTLEWING_HOSTS_WRITER_TEST
    if (argc == 4 && std::strcmp(argv[1], "--target") == 0) {
        target = argv[2];
        testTarget = true;
        arg = 3;
    }
#endif
    if (argc != arg + 1 || !isHash(argv[arg])) {
        std::fprintf(stderr, "usage: %s <sha256 of the loaded file, lower-case hex>\n", argv[0]);
        return 2;
    }
    const QByteArray expected(argv[arg]);
    std::fputs("started\n", stdout);
    std::fflush(stdout);

    QByteArray text;
    if (!readAll(STDIN_FILENO, text, maxText))
        refuse(std::string("couldn't read the new text: ") + std::strerror(errno));
    if (text.size() > maxText) refuse("the new text is larger than 32 MiB");
    if (text.contains('\0')) refuse("the new text holds a NUL character");
    const auto decoded = HostsFile::decode(text);
    if (!decoded) refuse("the new text isn't UTF-8");
    const QStringList problems = HostsFile::parse(*decoded).check().problems;
    if (!problems.isEmpty()) {
        QString first = problems.first();
        if (first.endsWith(QLatin1Char('.'))) first.chop(1);
        refuse(first.toStdString());
    }

    // Non-blocking: a FIFO put in its place would wait for a writer for ever. It is refused below.
    const int old = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) refuse(errorText("couldn't open", target));
    struct stat oldStat {};
    if (::fstat(old, &oldStat) != 0 || !S_ISREG(oldStat.st_mode)) refuse(target + " isn't a regular file");
    QByteArray current;
    if (!readAll(old, current, maxOld)) refuse(errorText("couldn't read", target));
    // Read whole up to the cap: no error, so nothing for errno to say.
    if (current.size() > maxOld) refuse(target + " is larger than 64 MiB");
    ::close(old);
    if (QCryptographicHash::hash(current, QCryptographicHash::Sha256).toHex() != expected)
        refuse(target + " changed since it was loaded; revert to see it");

    const std::string folder = folderOf(target);
    std::string temp = folder + (folder == "/" ? "" : "/") + ".hosts.XXXXXX";
    // mkostemp creates with O_EXCL, so a planted name or symlink is never followed.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) refuse(errorText("couldn't create a file in", folder));
    auto fail = [&](const char* what) {
        const std::string why = errorText(what, temp);
        ::unlink(temp.c_str());
        refuse(why);
    };
    if (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0) fail("couldn't give root");
    if (::fchmod(fd, 0644) != 0) fail("couldn't set the mode of");
    if (!writeAll(fd, text)) fail("couldn't write");
    if (::fsync(fd) != 0) fail("couldn't sync");
    if (::close(fd) != 0) fail("couldn't close");
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("couldn't move into place");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (!testTarget) flushNameCaches();
    return 0;
}
