#pragma once

#include "Platform/CoredumpJournal.h"

// The dumps the test lists, filtered by time as the journal would.
class FakeCoredumpJournal : public CoredumpJournal {
public:
    std::vector<CoredumpEntry> coredumps(double since, int limit = 50) const override
    {
        std::vector<CoredumpEntry> out;
        for (const auto& e : entries) {
            if (e.time >= since && int(out.size()) < limit) out.push_back(e);
        }
        return out;
    }
    std::vector<CoredumpEntry> entries;
};
