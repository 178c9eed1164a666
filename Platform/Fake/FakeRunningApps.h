#pragma once

#include "Platform/RunningApps.h"

// Lists whatever the test puts in `apps`, and counts how often it was asked.
class FakeRunningApps : public RunningApps {
public:
    QList<RunningApp> runningApps() override
    {
        ++asked;
        return apps;
    }
    QSet<QString> runningIDs() override
    {
        ++idsAsked;
        return RunningApps::runningIDs();
    }

    QList<RunningApp> apps;
    int asked = 0;
    int idsAsked = 0;
};
