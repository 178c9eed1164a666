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

    // Front to back; `windowFrame` answers from the same list.
    QList<DesktopWindow> windows() override
    {
        ++windowsAsked;
        return desktopWindows;
    }
    std::optional<QRectF> windowFrame(quint32 id) override
    {
        ++framesAsked;
        for (const auto& w : desktopWindows)
            if (w.id == id) return w.frame;
        return std::nullopt;
    }

    QList<RunningApp> apps;
    QList<DesktopWindow> desktopWindows;
    int windowsAsked = 0;
    int framesAsked = 0;
    int asked = 0;
    int idsAsked = 0;
};
