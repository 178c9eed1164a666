#pragma once

#include "Platform/FileNameSearch.h"

#include <QSemaphore>
#include <atomic>
#include <mutex>

// Answers `paths` (cut at the cap) or fails to start when `starts` is false. With `hold` set,
// each search waits until the test releases `gate` once or the search is cancelled.
class FakeFileNameSearch : public FileNameSearch {
public:
    Result search(const QString& query, int cap, double, const std::atomic<bool>& cancel) override
    {
        {
            std::lock_guard lock(mutex);
            queries.append(query);
            caps.append(cap);
        }
        if (hold) {
            while (!gate.tryAcquire(1, 10))
                if (cancel.load()) {
                    ++cancelled;
                    return {true, {}};
                }
        }
        if (!starts) return {};
        std::lock_guard lock(mutex);
        return {true, paths.mid(0, cap)};
    }

    std::mutex mutex;
    QStringList paths;
    bool starts = true;
    std::atomic<bool> hold = false;
    QSemaphore gate;
    QStringList queries;
    QList<int> caps;
    std::atomic<int> cancelled = 0;
};
