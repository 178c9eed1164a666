#pragma once

#include "Platform/FileEvents.h"

// File events through inotify: one watch per folder, set up by walking the tree on the watch's
// thread; folders created or moved in are walked and watched, folders moved inside are renamed
// in place, and a dropped queue (IN_Q_OVERFLOW) starts a fresh walk.
class InotifyFileEvents : public FileEvents {
public:
    std::unique_ptr<Watch> watch(Options options, BatchHandler onBatch, StatusHandler onStatus,
                                 std::string* error) override;
};
