#include "Kettlewing/Run/RunWindows.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"

#include <QHash>

RunWindowList RunWindows::listed(RunningApps& system)
{
    const WindowListing listing = system.listWindows();
    if (!listing.error.isEmpty()) return RunWindowList::failed(listing.error);
    QHash<qint64, QString> names;
    for (const RunningApp& app : system.runningApps())
        names.insert(app.pid, app.name);
    QList<RunWindowInfo> out;
    for (const DesktopWindow& d : listing.windows) {
        // The front-to-back list has no titles; each window is asked once.
        const auto full = system.window(d.id);
        out.append(
            {d.id, qint32(d.pid), names.value(d.pid), full ? full->title : QString(), d.frame, d.layer});
    }
    return out;
}

void RunWindows::raiseIn(RunningApps& system, const WindowText& window, std::optional<QRectF> frame)
{
    // The window read, while it still shows that title.
    if (const auto now = system.window(window.id); now && now->title == window.title) {
        system.activateWindow(window.id);
        return;
    }
    // Else its process's window of that title (the one at the frame read, when two share it),
    // else the process's first window, so at least the application comes forward.
    const QList<DesktopWindow> own = system.appWindows(window.pid);
    const DesktopWindow* chosen = nullptr;
    for (const DesktopWindow& w : own) {
        if (w.title != window.title) continue;
        if (!frame || w.frame == *frame) {
            chosen = &w;
            break;
        }
        if (!chosen) chosen = &w;
    }
    if (!chosen && !own.isEmpty()) chosen = &own.front();
    if (chosen) system.activateWindow(chosen->id);
}

RunWindows RunWindows::standard()
{
    RunWindows w;
    // X11 lets any client read other windows' pictures; where no capture runs, stills are null.
    w.canRead = [] { return true; };
    w.windows = [] { return listed(Platform::get<RunningApps>()); };
    w.still = [](quint32 window) { return Platform::get<WindowCapture>().still(window); };
    w.raise = [](const WindowText& window, std::optional<QRectF> frame) {
        raiseIn(Platform::get<RunningApps>(), window, frame);
    };
    return w;
}
