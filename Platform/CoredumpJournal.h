#pragma once

#include "KettlewingKit/Feedback/CrashReport.h"

#include <memory>
#include <vector>

// The system's record of core dumps (systemd-coredump's journal entries), for crashes our own
// handler could not write down. Only this user's dumps of this executable are read.
class CoredumpJournal {
public:
    virtual ~CoredumpJournal() = default;
    // The dumps recorded at or after `since` (seconds since 1970), at most `limit` of the newest.
    // Empty when there is no journal or nothing matches.
    virtual std::vector<CoredumpEntry> coredumps(double since, int limit = 50) const = 0;

    // No journal: never any dumps.
    static std::shared_ptr<CoredumpJournal> unavailable();
};
