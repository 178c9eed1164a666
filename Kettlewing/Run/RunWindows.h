#pragma once

#include "KettlewingKit/Run/WindowSearch.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <functional>
#include <optional>

class RunningApps;

// One other application's window the launcher may read.
struct RunWindowInfo {
    quint32 id = 0;
    qint32 pid = 0;
    QString app;
    QString title;
    // Global top-left coordinates, as the window system reports it.
    QRectF frame;
    // 0 for ordinary windows.
    int layer = 0;
};

// The windows showing now, front to back, or why they couldn't be read.
struct RunWindowList {
    RunWindowList(QList<RunWindowInfo> shown = {}) : windows(std::move(shown)) {}
    static RunWindowList failed(QString why)
    {
        RunWindowList list;
        list.error = std::move(why);
        return list;
    }
    QList<RunWindowInfo> windows;
    // Empty when the windows were read.
    QString error;
};

// What the launcher's window search needs of the window system and of the live capture,
// each behind a function so the backends can be connected (and tests can stand in).
struct RunWindows {
    // Whether window pictures can be taken here at all; false means no reading, no status.
    std::function<bool()> canRead;
    // The windows showing now, front to back, or why they can't be read.
    std::function<RunWindowList()> windows;
    // A picture of one window as it looks, covered parts too; a null image when it can't be
    // had. Called off the main thread.
    std::function<QImage(quint32 window)> still;
    // Brings the window forward: the one read if it still shows that title, else a window of
    // its process; `frame` tells windows of one title apart.
    std::function<void(const WindowText& window, std::optional<QRectF> frame)> raise;

    // The window system's list and raising; no pictures until the capture is connected.
    static RunWindows standard();
    // The windows showing now, front to back, with their titles and applications' names.
    static RunWindowList listed(RunningApps& system);
    // Activates the window if it still shows its title; else its process's window of that
    // title (the one at `frame` when several share it), else that process's first window.
    static void raiseIn(RunningApps& system, const WindowText& window, std::optional<QRectF> frame);
};
