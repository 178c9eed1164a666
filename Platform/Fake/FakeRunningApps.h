#pragma once

#include "Platform/RunningApps.h"

#include <vector>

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

    QList<DesktopWindow> desktopWindows;
    int windowsAsked = 0;
    int framesAsked = 0;
    std::optional<QString> frontAppID() override { return front; }
    bool activate(quint64 window, quint32 userTime) override
    {
        activated.emplace_back(window, userTime);
        return true;
    }
    bool setOnAllDesktops(quint64 window) override
    {
        sticky.push_back(window);
        return true;
    }

    QList<RunningApp> apps;
    std::optional<QString> front;
    std::vector<std::pair<quint64, quint32>> activated;
    std::vector<quint64> sticky;
    int asked = 0;
    int idsAsked = 0;
};
