#include "Platform/Linux/ProcfsProcessTable.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f = -1) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// A process held by its pidfd: the kernel never hands it to another process.
class PinnedProcess : public ProcessTable::Process {
public:
    PinnedProcess(qint32 pid, int pidfd) : Process(pid), m_pidfd(pidfd) {}
    ~PinnedProcess() override { ::close(m_pidfd); }
    int pidfd() const { return m_pidfd; }

private:
    int m_pidfd;
};

// The kernel's record of one directory entry, as getdents64 lays it out.
struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

std::optional<std::string> readLink(int dir, const char* name)
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(dir, name, buffer, sizeof buffer - 1);
    if (n < 0) return std::nullopt;
    return std::string(buffer, size_t(n));
}

// Reads whole /proc files into one buffer kept for the scan: a fresh one per file would go
// back and forth to the system's allocator for every process.
class TextReader {
public:
    // The file's text, valid until the next read; nothing when it couldn't be read.
    std::optional<std::string_view> read(int dir, const char* name, size_t limit)
    {
        Descriptor f(::openat(dir, name, O_RDONLY | O_CLOEXEC));
        if (f.fd < 0) return std::nullopt;
        // Large pieces: each read of a long "maps" walks the process's mappings again up to
        // where the last one stopped.
        size_t size = 0;
        for (;;) {
            if (m_buffer.size() < size + piece) m_buffer.resize(size + piece);
            const ssize_t n = ::read(f.fd, m_buffer.data() + size, piece);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            size += size_t(n);
            if (size > limit) break;
        }
        return std::string_view(m_buffer.data(), size);
    }

private:
    static constexpr size_t piece = 65536;
    std::string m_buffer;
};

// Whether a path may name one of the targets or something inside one: it starts with one, or
// holds other than ASCII (a composed and a decomposed accent name the same file, and only the
// kit's matching can tell). What can't is dropped before it is copied.
class Prefilter {
public:
    explicit Prefilter(const std::vector<std::string>& targets) : m_targets(targets) {}
    bool mayHold(std::string_view path) const
    {
        for (const auto& t : m_targets)
            if (path.starts_with(t)) return true;
        for (const char c : path)
            if (static_cast<unsigned char>(c) >= 0x80) return true;
        return false;
    }

private:
    const std::vector<std::string>& m_targets;
};

// The links of the process's open files that may name a target; nothing when the folder of its
// descriptors can't be listed (a process of another user). A descriptor closed while it is read
// is left out, the others kept.
std::optional<std::vector<std::string>> fdLinks(int dir, const Prefilter& filter)
{
    Descriptor fds(::openat(dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.fd < 0) return std::nullopt;
    std::vector<std::string> links;
    alignas(8) char entries[16384];
    char buffer[PATH_MAX + 1];
    for (;;) {
        // Listing a process of another user fails at the first read, not at the open.
        const long got = ::syscall(SYS_getdents64, fds.fd, entries, sizeof entries);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        for (long at = 0; at < got;) {
            const auto* e = reinterpret_cast<const Dirent64*>(entries + at);
            at += e->d_reclen;
            if (e->d_name[0] == '.') continue;
            const ssize_t n = ::readlinkat(fds.fd, e->d_name, buffer, sizeof buffer - 1);
            if (n <= 0) continue;
            const std::string_view link(buffer, size_t(n));
            // Sockets, pipes and anonymous inodes ("socket:[…]") are never a file's holders.
            if ((link.front() == '/') && filter.mayHold(link)) links.emplace_back(link);
        }
    }
    return links;
}

// What decides whether a process holds a target: its open files, mappings, working folder and
// executable. Its owner and short name are read only where they are needed (`describe`).
Locksmith::ProcessSnapshot snapshot(qint32 pid, int dir, const Prefilter& filter, TextReader& reader)
{
    Locksmith::ProcessSnapshot p;
    p.pid = pid;
    p.fdLinks = fdLinks(dir, filter);
    if (const auto maps = reader.read(dir, "maps", size_t(1) << 26)) {
        // A library mapped in pieces shows once per piece; one line per file is enough.
        std::string_view last;
        const std::string_view text = *maps;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view line = text.substr(at, end - at);
            at = end + 1;
            const size_t slash = line.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view file = line.substr(slash);
            if (file == last) continue;
            last = file;
            if (filter.mayHold(file)) p.mapsLines.emplace_back(line);
        }
    }
    p.cwd = readLink(dir, "cwd");
    p.exe = readLink(dir, "exe");
    return p;
}

std::optional<quint32> readUid(int dir, TextReader& reader)
{
    if (const auto status = reader.read(dir, "status", size_t(1) << 22)) return Locksmith::statusUid(*status);
    return std::nullopt;
}

// The owner and short name, for a holder.
void describe(Locksmith::ProcessSnapshot& p, int dir, TextReader& reader)
{
    if (!p.uid) p.uid = readUid(dir, reader);
    if (auto comm = reader.read(dir, "comm", 64)) {
        std::string_view name = *comm;
        if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
        p.comm = std::string(name);
    }
}

// What one worker of a scan found; holders keep the place of their process in the listing.
struct Found {
    std::vector<std::pair<size_t, FileHolder>> holders;
    std::map<qint32, std::shared_ptr<ProcessTable::Process>> processes;
    qint64 unreadable = 0;
};

// Looks at one process: whether it holds a target, and if so pins it.
void lookAt(int proc, qint32 pid, size_t place, const Prefilter& filter,
            const std::vector<std::string>& targets, quint32 uid, TextReader& reader, Found& found)
{
    // Everything below is read through this folder: should the process end and its id be given
    // to another, the reads fail rather than describe the newcomer.
    const std::string name = std::to_string(pid);
    Descriptor dir(::openat(proc, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return;
    Locksmith::ProcessSnapshot p = snapshot(pid, dir.fd, filter, reader);
    // The owner only tells a process of another user from one whose files couldn't be read.
    if (!p.fdLinks) p.uid = readUid(dir.fd, reader);
    if (Locksmith::unreadable(p, uid)) {
        ++found.unreadable;
        return;
    }
    if (!Locksmith::holding(p, targets)) return;
    describe(p, dir.fd, reader);
    auto holder = Locksmith::holding(p, targets);
    if (!holder) return;
    // The pidfd names whoever has the id now; that is still the process read above only if its
    // folder answers after the pidfd was taken.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd >= 0) {
        if (::faccessat(dir.fd, "stat", F_OK, 0) == 0)
            found.processes[pid] = std::make_shared<PinnedProcess>(pid, pidfd);
        else
            ::close(pidfd);
    }
    found.holders.emplace_back(place, std::move(*holder));
}

// The cores this process may run on, less one for whoever waits on the scan (a window being
// built); a pinned or confined process gets far fewer than the machine has.
size_t coresBesideThisOne()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return size_t(std::max(1, CPU_COUNT(&allowed) - 1));
}

std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}
} // namespace

ProcfsProcessTable::ProcfsProcessTable(std::string proc, bool applications, size_t workers)
    : m_proc(std::move(proc)), m_applications(applications), m_workers(workers)
{
}

ProcessTable::Scan ProcfsProcessTable::holders(const std::vector<std::string>& targets,
                                               const std::set<qint32>& excluding)
{
    Scan scan;
    std::vector<std::string> resolved;
    for (const auto& t : targets)
        resolved.push_back(realPath(t));
    const quint32 uid = ::getuid();
    const Prefilter filter(resolved);
    Descriptor proc(::open(m_proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd < 0) return scan;
    std::vector<qint32> pids;
    if (DIR* listing = ::fdopendir(::dup(proc.fd))) {
        while (const dirent* e = ::readdir(listing)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (*end != '\0' || pid <= 0 || pid > INT_MAX) continue;
            if (!excluding.count(qint32(pid))) pids.push_back(qint32(pid));
        }
        ::closedir(listing);
    }
    // Most of a scan is the kernel writing out each process's descriptors and mappings, which
    // runs on as many cores as ask: a few workers take the processes in turn. Should no thread
    // start, this one takes them all.
    const size_t workers = std::clamp<size_t>(
        std::min<size_t>(m_workers ? m_workers : coresBesideThisOne(), pids.size() / 32), 1, 4);
    std::vector<Found> found(workers);
    std::atomic<size_t> next{0};
    auto work = [&](Found& mine) {
        TextReader reader;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pids.size();)
            lookAt(proc.fd, pids[i], i, filter, resolved, uid, reader, mine);
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work, std::ref(found[k]));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(found[0]);
    for (auto& t : helpers)
        t.join();
    std::vector<std::pair<size_t, FileHolder>> holders;
    for (Found& f : found) {
        scan.result.unreadable += f.unreadable;
        scan.processes.merge(f.processes);
        std::move(f.holders.begin(), f.holders.end(), std::back_inserter(holders));
    }
    // In the order of the listing, as one worker alone would have found them.
    std::sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& h : holders)
        scan.result.holders.push_back(std::move(h.second));
    Locksmith::sortByName(scan.result.holders);
    if (m_applications && !scan.result.holders.empty()) nameApplications(scan.result.holders);
    return scan;
}

void ProcfsProcessTable::nameApplications(std::vector<FileHolder>& holders)
{
    std::lock_guard lock(m_entriesMutex);
    const DesktopEntries& entries = m_entries.entries(QLocale().name());
    for (FileHolder& h : holders) {
        const QString program =
            h.program ? QFile::decodeName(QByteArray::fromStdString(*h.program)) : QString();
        if (const DesktopEntries::Entry* e = entries.byProcess(h.name, program)) {
            h.appName = e->name;
            h.icon = e->icon;
        }
    }
}

bool ProcfsProcessTable::signal(const Process& process, Signal signal)
{
    const auto* pinned = dynamic_cast<const PinnedProcess*>(&process);
    if (!pinned) return false;
    const int number = signal == Signal::kill ? SIGKILL : SIGTERM;
    return ::syscall(SYS_pidfd_send_signal, pinned->pidfd(), number, nullptr, 0) == 0;
}

bool ProcfsProcessTable::running(const Process& process)
{
    const auto* pinned = dynamic_cast<const PinnedProcess*>(&process);
    if (!pinned) return false;
    // A pidfd turns readable when its process has ended.
    pollfd p{pinned->pidfd(), POLLIN, 0};
    int n;
    do
        n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 0;
}
