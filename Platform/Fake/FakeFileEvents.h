#pragma once

#include "Platform/FileEvents.h"

// Watches nothing by itself: a test hands batches and status to the running watch, on its own
// thread, and reads the options it was started with.
class FakeFileEvents : public FileEvents {
public:
    class FakeWatch : public Watch {
    public:
        FakeWatch(FakeFileEvents* owner, BatchHandler b, StatusHandler s)
            : owner(owner), onBatch(std::move(b)), onStatus(std::move(s))
        {
        }
        ~FakeWatch() override
        {
            if (owner->running == this) owner->running = nullptr;
        }
        FakeFileEvents* owner;
        BatchHandler onBatch;
        StatusHandler onStatus;
    };

    std::unique_ptr<Watch> watch(Options o, BatchHandler onBatch, StatusHandler onStatus,
                                 std::string* error) override
    {
        ++started;
        if (failing) {
            if (error) *error = "No watch for you.";
            return nullptr;
        }
        options = std::move(o);
        auto w = std::make_unique<FakeWatch>(this, std::move(onBatch), std::move(onStatus));
        running = w.get();
        return w;
    }

    // Hands a batch to the running watch; false when none runs.
    bool deliver(std::vector<Event> batch)
    {
        if (!running) return false;
        running->onBatch(std::move(batch));
        return true;
    }
    bool report(const Status& status)
    {
        if (!running) return false;
        running->onStatus(status);
        return true;
    }

    // The two halves of a move, as the system reports them.
    static std::vector<Event> move(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::uint64_t cookie, bool folder = false, std::uint64_t inode = 0)
    {
        Event a;
        a.kind = Event::Kind::movedFrom;
        a.path = from;
        a.cookie = cookie;
        a.isFolder = folder;
        Event b = a;
        b.kind = Event::Kind::movedTo;
        b.path = to;
        b.exists = true;
        b.inode = inode;
        b.device = inode ? 1 : 0;
        return {a, b};
    }

    Options options;
    FakeWatch* running = nullptr;
    int started = 0;
    bool failing = false;
};
