/*
 * Watches folder trees with inotify and reports changes in batches from a thread of its own. The
 * thread first walks the roots, adding a watch per folder, and reports its status as ready; then
 * it polls, turns raw events into Events and delivers them at most once per latency. A map from
 * watch number to path gives each event its full path, so it has to follow folders that are
 * created, moved or removed. When the kernel's queue overflows, the watches are rebuilt from the
 * roots. Destruction wakes the thread and waits for it.
 */
#include "Platform/Linux/InotifyFileEvents.h"

#include "Platform/Linux/LinuxFileOperations.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;
using Event = FileEvents::Event;

namespace {

// Contents and attributes aren't asked for, only names coming and going. The flags make adding a
// watch fail on anything but a real folder, links included, and stop events for files already
// unlinked.
constexpr std::uint32_t folderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

using SteadyClock = std::chrono::steady_clock;

// Both handlers run on the watch's own thread, which also owns the maps and the status, so these
// need no lock. A handler must not destroy the watch, since the destructor joins that thread.
class InotifyWatch : public FileEvents::Watch {
public:
    // Takes over the inotify descriptor and closes it in the destructor.
    InotifyWatch(int fd, FileEvents::Options options, FileEvents::BatchHandler onBatch,
                 FileEvents::StatusHandler onStatus)
        : m_fd(fd), m_options(std::move(options)), m_onBatch(std::move(onBatch)),
          m_onStatus(std::move(onStatus))
    {
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }

    ~InotifyWatch() override
    {
        // The eventfd wakes a poll that may be waiting without a timeout; the flag ends a walk
        // that is still under way.
        std::uint64_t one = 1;
        if (::write(m_stop, &one, sizeof one) < 0) m_stopping = true;
        m_stopping = true;
        // The thread uses both descriptors, so they are closed only once it has ended.
        m_thread.join();
        ::close(m_stop);
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    // Where a folder was before it moved, and how many reads have gone by without its other half.
    struct MovedFolder {
        fs::path path;
        int rounds = 0;
    };

    bool skip(const fs::path& folder) const { return m_options.skipFolder && m_options.skipFolder(folder); }

    void run()
    {
        walkAll();
        m_status.ready = true;
        m_onStatus(m_status);
        m_reported = m_status;

        std::vector<Event> pending;
        // Dated an hour back so that the first change goes out at once. With a latency of 0.5 s, a
        // change 0.2 s after that delivery waits for the remaining 0.3 s.
        SteadyClock::time_point lastDelivery = SteadyClock::now() - std::chrono::hours(1);
        const auto latency = std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(m_options.latency));
        alignas(struct inotify_event) char buffer[64 * 1024];
        while (!m_stopping) {
            // With nothing pending, the poll waits until an event or the stop signal comes.
            int timeout = -1;
            if (!pending.empty()) {
                const auto due = lastDelivery + latency;
                const auto now = SteadyClock::now();
                if (now >= due) {
                    deliver(pending, lastDelivery);
                    continue;
                }
                // The cast cuts off fractions, so 0.4 ms would become 0 and the loop would spin;
                // adding 1 makes it wait past the due time.
                timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
            const int n = ::poll(fds, 2, timeout);
            if (n < 0 && errno != EINTR) break;
            // Stopping drops what is still pending; no batch goes out after this.
            if (fds[1].revents) break;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                // One read per wake-up: under a steady stream of changes the batches still go
                // out every `latency` instead of piling up.
                const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
                // Records vary in length: a fixed header, then a name field of ev->len bytes that
                // includes its padding.
                for (char* p = buffer; got > 0 && p < buffer + got;) {
                    auto* ev = reinterpret_cast<struct inotify_event*>(p);
                    handle(*ev, pending);
                    p += sizeof(struct inotify_event) + ev->len;
                }
                ageMovedFolders();
                // The status handler hears only of changes, once per read at most.
                if (!(m_status == m_reported)) {
                    m_onStatus(m_status);
                    m_reported = m_status;
                }
                if (!pending.empty() && SteadyClock::now() >= lastDelivery + latency)
                    deliver(pending, lastDelivery);
            }
        }
    }

    void deliver(std::vector<Event>& pending, SteadyClock::time_point& lastDelivery)
    {
        std::vector<Event> batch;
        // The swap leaves pending empty for the next batch, and the time is taken before the
        // handler runs, so a slow handler uses up part of the latency.
        batch.swap(pending);
        lastDelivery = SteadyClock::now();
        m_onBatch(std::move(batch));
    }

    void handle(const struct inotify_event& ev, std::vector<Event>& pending)
    {
        // An overflow record belongs to no watch, so it's handled before the path lookup. The
        // raised count also makes the status differ, which tells the status handler that events
        // were lost.
        if (ev.mask & IN_Q_OVERFLOW) {
            ++m_status.overflows;
            rewalk();
            return;
        }
        // The kernel sends this once a watch is gone, whether its folder was deleted or the watch
        // was removed here.
        if (ev.mask & IN_IGNORED) {
            forget(ev.wd);
            return;
        }
        const auto folder = m_paths.find(ev.wd);
        // Events can still be queued for a watch already dropped, and those without a name concern
        // the watched folder itself; neither yields an Event.
        if (folder == m_paths.end() || ev.len == 0) return;
        const fs::path path = fs::path(folder->second) / ev.name;
        const bool isDir = ev.mask & IN_ISDIR;

        Event out;
        out.path = path;
        out.isFolder = isDir;
        if (ev.mask & IN_CREATE) {
            out.kind = Event::Kind::created;
            look(out);
            // A watch covers one folder only, so a new folder needs its own, as do any folders
            // made inside it before that watch was set.
            if (isDir && !skip(path)) walk(path);
        } else if (ev.mask & IN_DELETE) {
            out.kind = Event::Kind::deleted;
        } else if (ev.mask & IN_MOVED_FROM) {
            out.kind = Event::Kind::movedFrom;
            // Cookies are 32 bits and may be 0; the high bit keeps every move's cookie non-zero.
            out.cookie = (std::uint64_t(1) << 32) | ev.cookie;
            if (isDir) m_moved[ev.cookie] = {path, 0};
        } else if (ev.mask & IN_MOVED_TO) {
            out.kind = Event::Kind::movedTo;
            // Both halves of a move get the same value, so they can be paired: kernel cookie 7
            // becomes 4294967303.
            out.cookie = (std::uint64_t(1) << 32) | ev.cookie;
            look(out);
            // The system says the item arrived; it may have moved on before this read.
            out.exists = true;
            if (isDir) arrived(ev.cookie, path);
        } else {
            return;
        }
        pending.push_back(std::move(out));
    }

    static void look(Event& e)
    {
        // lstat describes a link itself, not its target. If the item is already gone, the event
        // keeps what the kernel's flags said.
        struct stat st {};
        if (::lstat(e.path.c_str(), &st) != 0) return;
        e.exists = true;
        e.isFolder = S_ISDIR(st.st_mode);
        e.device = LinuxFileOperations::deviceNumber(st.st_dev);
        e.inode = std::uint64_t(st.st_ino);
    }

    // A folder moved to `path`: its watches follow it when it came from a watched place,
    // else it is walked as new.
    void arrived(std::uint32_t cookie, const fs::path& path)
    {
        const auto from = m_moved.find(cookie);
        if (from == m_moved.end()) {
            if (!skip(path)) walk(path);
            return;
        }
        const fs::path old = from->second.path;
        m_moved.erase(from);
        const bool keep = !skip(path);
        const std::string oldText = old.native();
        bool any = false;
        // Changes are collected first, because erasing from the map while looping over it would
        // invalidate the iterator.
        std::vector<std::pair<int, std::string>> changed;
        for (const auto& [wd, p] : m_paths) {
            const std::string& t = p;
            // The slash test keeps siblings out: when "/a/b" moves to "/c", "/a/b/d" becomes
            // "/c/d" and "/a/bc" stays.
            if (t == oldText || (t.size() > oldText.size() && t.compare(0, oldText.size(), oldText) == 0 &&
                                 t[oldText.size()] == '/')) {
                changed.push_back({wd, path.native() + t.substr(oldText.size())});
                any = true;
            }
        }
        for (const auto& [wd, p] : changed) {
            // Watches carry on under the new path, unless the folder moved to a place that is to
            // be skipped.
            if (keep) {
                m_paths[wd] = p;
            } else {
                ::inotify_rm_watch(m_fd, wd);
                m_paths.erase(wd);
            }
        }
        // Nothing was watched under the old path, for instance because it was skipped there, so
        // the folder is walked as new.
        if (!any && keep) walk(path);
    }

    // A folder moved away whose other half didn't come within two reads left the watched
    // places: its watches would report under the old path, so they go.
    void ageMovedFolders()
    {
        for (auto it = m_moved.begin(); it != m_moved.end();) {
            // The read that brought the move counts as the first and leaves 1; the next read
            // without the other half makes 2, and the watches go. Time alone doesn't age an entry.
            if (++it->second.rounds < 2) {
                ++it;
                continue;
            }
            const std::string oldText = it->second.path.native();
            std::vector<int> gone;
            for (const auto& [wd, p] : m_paths) {
                const std::string& t = p;
                if (t == oldText || (t.size() > oldText.size() &&
                                     t.compare(0, oldText.size(), oldText) == 0 && t[oldText.size()] == '/'))
                    gone.push_back(wd);
            }
            for (int wd : gone) {
                ::inotify_rm_watch(m_fd, wd);
                m_paths.erase(wd);
            }
            it = m_moved.erase(it);
        }
        m_status.folders = m_paths.size();
    }

    void forget(int wd)
    {
        m_paths.erase(wd);
        m_status.folders = m_paths.size();
    }

    void unreadable(const fs::path& folder)
    {
        // The count before the increment is 0 only for the first such folder, so later ones don't
        // replace it.
        if (m_status.unreadable++ == 0) m_status.firstUnreadable = folder;
    }

    // Watches `top` and every folder below it that isn't skipped; links are never followed.
    void walk(const fs::path& top)
    {
        // A stack of paths instead of recursion, so deep trees don't use up the thread's call
        // stack.
        std::vector<std::string> stack{top.native()};
        while (!stack.empty() && !m_stopping) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            if (m_status.limitReached) {
                // Past the limit nothing more can be watched; count what is left out.
                unreadable(folder);
                continue;
            }
            // The watch comes before the listing, so a subfolder made in between is seen by one or
            // the other. If both see it, the kernel returns the same watch number and the map
            // entry is just written again.
            const int wd = ::inotify_add_watch(m_fd, folder.c_str(), folderMask);
            if (wd < 0) {
                // ENOSPC means the user's limit of watches is reached. A folder that vanished or
                // stopped being a folder since it was listed isn't counted as unreadable.
                if (errno == ENOSPC) {
                    m_status.limitReached = true;
                    unreadable(folder);
                } else if (errno != ENOENT && errno != ENOTDIR) {
                    unreadable(folder);
                }
                continue;
            }
            m_paths[wd] = folder;
            DIR* dir = ::opendir(folder.c_str());
            if (!dir) {
                // The folder's own watch stays; only its subfolders remain unknown.
                if (errno != ENOENT) unreadable(folder);
                continue;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                bool isDir = entry->d_type == DT_DIR;
                // Some file systems don't give the type in the listing, so it's looked up without
                // following links.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir =
                        ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (!isDir) continue;
                std::string child = folder + '/' + name;
                if (!skip(child)) stack.push_back(std::move(child));
            }
            ::closedir(dir);
        }
        m_status.folders = m_paths.size();
    }

    void walkAll()
    {
        // The roots themselves aren't put to the skip function, only the folders below them.
        for (const auto& root : m_options.roots)
            walk(root);
    }

    // After a dropped queue nothing can be trusted: start over with a fresh instance.
    void rewalk()
    {
        // A new instance starts with an empty queue, and closing the old one drops all its watches
        // at once. If none can be had, the old instance is kept and its watches are removed one by
        // one.
        const int fresh = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fresh >= 0) {
            ::close(m_fd);
            m_fd = fresh;
        } else {
            for (const auto& [wd, p] : m_paths)
                ::inotify_rm_watch(m_fd, wd);
        }
        m_paths.clear();
        m_moved.clear();
        // The walk counts these afresh; the overflow count keeps growing.
        m_status.unreadable = 0;
        m_status.firstUnreadable.clear();
        m_status.limitReached = false;
        walkAll();
    }

    int m_fd;
    int m_stop = -1;
    FileEvents::Options m_options;
    FileEvents::BatchHandler m_onBatch;
    FileEvents::StatusHandler m_onStatus;
    // Plain strings: a path object keeps its parsed components too, several times the size.
    std::unordered_map<int, std::string> m_paths;
    std::unordered_map<std::uint32_t, MovedFolder> m_moved;
    FileEvents::Status m_status;
    // The status as last passed to the handler, kept to tell whether it has changed.
    FileEvents::Status m_reported;
    // Atomic because the destroying thread sets it while the watch's thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<FileEvents::Watch> InotifyFileEvents::watch(Options options, BatchHandler onBatch,
                                                            StatusHandler onStatus, std::string* error)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno == EMFILE
                         ? "The system's limit of file watchers is reached (fs.inotify.max_user_instances)."
                         : std::string("The system didn't start the file watcher: ") + std::strerror(errno);
        return nullptr;
    }
    // The thread starts in the constructor, so the handlers may be called before this returns.
    return std::make_unique<InotifyWatch>(fd, std::move(options), std::move(onBatch), std::move(onStatus));
}
