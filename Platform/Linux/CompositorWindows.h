#pragma once

#include "Platform/RunningApps.h"

#include <memory>

// What the Wayland window services share: other apps' windows come from the compositor's own
// interface, while the app's own windows (X11 ones, under Xwayland) and an app's processes are
// asked of `own`, the X11 service.
class CompositorWindows : public RunningApps {
public:
    explicit CompositorWindows(std::shared_ptr<RunningApps> own)
        : m_own(own ? std::move(own) : RunningApps::unavailable())
    {
    }

    bool activate(quint64 window, quint32 userTime) override { return m_own->activate(window, userTime); }
    bool setOnAllDesktops(quint64 window) override { return m_own->setOnAllDesktops(window); }
    bool keepOffTaskbar(quint64 window) override { return m_own->keepOffTaskbar(window); }
    std::optional<QRect> placeOfOurs(quint64 window) override { return m_own->placeOfOurs(window); }
    // Read from the processes, as on X11.
    QList<qint64> processesOf(const QString& appID) override { return m_own->processesOf(appID); }
    QList<DesktopWindow> windows() override { return listWindows().windows; }

protected:
    std::shared_ptr<RunningApps> m_own;
};
