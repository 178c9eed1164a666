#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

// The system's search of files by name, for the launcher when Ravelook doesn't answer.
class FileNameSearch {
public:
    struct Result {
        // False when no search could be started at all.
        bool started = false;
        // Paths whose name holds the query, in the search's own order: only the user's own
        // files and mounted media, nothing hidden or inside a hidden folder; at most the cap.
        QStringList paths;
    };

    virtual ~FileNameSearch() = default;
    // Searches names holding `query`, letter case ignored, reading for at most `seconds` and
    // stopping at `cap` paths or once `cancel` turns true. Blocks: call it off the main thread.
    virtual Result search(const QString& query, int cap, double seconds, const std::atomic<bool>& cancel) = 0;

    // Starts nothing.
    static std::shared_ptr<FileNameSearch> unavailable();
};
