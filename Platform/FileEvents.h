#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Changes below folders of the user's, as the file system reports them: items created,
// deleted, and the two halves of every move or rename, which carry one cookie. Folders are
// watched recursively; folders moved or created inside are followed.
class FileEvents {
public:
    struct Event {
        enum class Kind { created, deleted, movedFrom, movedTo };
        Kind kind = Kind::created;
        std::filesystem::path path;
        // The same non-zero number on both halves of one move; 0 for other events.
        std::uint64_t cookie = 0;
        // What was at `path` when the event was read (a link is not followed): whether
        // something was there, a folder, and its device and inode. A moved-from half never exists; a
        // moved-to half always does, with its identity when it was still there.
        bool exists = false;
        bool isFolder = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    // How the watch stands. Sent when the first walk is done and whenever a problem changes.
    struct Status {
        bool ready = false;         // the first walk of the roots is done
        std::size_t folders = 0;    // folders watched
        std::size_t unreadable = 0; // folders that couldn't be watched or listed
        std::filesystem::path firstUnreadable;
        bool limitReached = false; // the system's limit of watched folders refused some
        std::size_t overflows = 0; // times the system dropped events; each was followed by a new walk
        bool operator==(const Status&) const = default;
    };

    struct Options {
        std::vector<std::filesystem::path> roots;
        // Folders for which this answers true are neither watched nor walked into; the roots
        // are always watched. Called on the watch's own thread.
        std::function<bool(const std::filesystem::path& folder)> skipFolder;
        // The first events after a quiet spell come at once; later ones are gathered into one
        // batch per this many seconds.
        double latency = 0.4;
    };

    using BatchHandler = std::function<void(std::vector<Event> batch)>;
    using StatusHandler = std::function<void(const Status& status)>;

    // A running watch; destroying it stops it, and no handler runs after that.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~FileEvents() = default;

    // Starts watching and returns at once; walking the folders happens on the watch's own
    // thread, and the handlers are called there. Null, with the reason in `error`, when the
    // system refuses to watch at all.
    virtual std::unique_ptr<Watch> watch(Options options, BatchHandler onBatch, StatusHandler onStatus,
                                         std::string* error) = 0;

    // Watches nothing: "File events aren't available."
    static std::shared_ptr<FileEvents> unavailable();
};
