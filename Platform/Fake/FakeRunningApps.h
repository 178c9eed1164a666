#pragma once

#include "Platform/RunningApps.h"

#include <QHash>
#include <algorithm>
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
    // The processes of each app by its desktop id, windows or none.
    QList<qint64> processesOf(const QString& appID) override { return processes.value(appID); }
    QHash<QString, QList<qint64>> processes;

    // Front to back; `windowFrame` answers from the same list.
    QList<DesktopWindow> windows() override
    {
        ++windowsAsked;
        return desktopWindows;
    }
    // Why the windows can't be read, when `listError` says.
    WindowListing listWindows() override
    {
        if (listError) return {{}, *listError};
        return {windows(), {}};
    }
    std::optional<QString> listError;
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
    bool keepOffTaskbar(quint64 window) override
    {
        offTaskbar.push_back(window);
        return true;
    }
    // Where our windows are, as a test puts them.
    std::optional<QRect> placeOfOurs(quint64 window) override
    {
        const auto it = ourPlaces.constFind(window);
        return it == ourPlaces.constEnd() ? std::nullopt : std::optional<QRect>(*it);
    }
    QHash<quint64, QRect> ourPlaces;

    // Other applications' windows come from `desktopWindows` too; `ownPid`'s are ours.
    QList<DesktopWindow> appWindows(qint64 pid) override
    {
        QList<DesktopWindow> found;
        for (const auto& w : desktopWindows)
            if (w.pid == pid && pid != ownPid && !minimised.contains(w.id)) found << w;
        return found;
    }
    // By the window's own app id or class, or by its process being listed under the id or the
    // desktop entry.
    QList<DesktopWindow> windowsOfApp(const QString& appID) override
    {
        QList<DesktopWindow> found;
        for (const auto& w : desktopWindows) {
            const bool listed = std::any_of(apps.begin(), apps.end(), [&](const RunningApp& a) {
                return (a.id == appID || (!a.desktopID.isEmpty() && a.desktopID == appID)) && a.pid == w.pid;
            });
            if ((listed || w.appID == appID || windowClasses.value(w.id) == appID) && w.pid != ownPid &&
                !minimised.contains(w.id))
                found << w;
        }
        return found;
    }
    std::optional<DesktopWindow> window(quint32 id) override
    {
        for (const auto& w : desktopWindows)
            if (w.id == id && w.pid != ownPid) return w;
        return std::nullopt;
    }
    std::optional<DesktopWindow> windowAt(QPointF point) override
    {
        for (const auto& w : desktopWindows)
            if (w.frame.contains(point) && !minimised.contains(w.id))
                return w.pid == ownPid ? std::nullopt : std::optional<DesktopWindow>(w);
        return std::nullopt;
    }
    std::optional<DesktopWindow> focusedWindow() override { return window(focused); }
    // Takes the frame unless `refuseFrames`; a size in `fixedSizes` stays as it was. Where the
    // `manager` places windows itself (a tiling one), the request is taken and nothing moves.
    bool setWindowFrame(quint32 id, const QRectF& frame) override
    {
        framesSet.emplace_back(id, frame);
        if (refuseFrames) return false;
        if (manager.placesWindows) return window(id).has_value();
        for (auto& w : desktopWindows)
            if (w.id == id) {
                w.frame = fixedSizes.contains(id) ? QRectF(frame.topLeft(), w.frame.size()) : frame;
                emitEach([&](const WindowEvents& e) {
                    if (e.moved) e.moved(id);
                });
                return true;
            }
        return false;
    }
    bool closeWindow(quint32 id) override
    {
        closed.push_back(id);
        return window(id).has_value();
    }
    bool activateWindow(quint32 id) override
    {
        raised.push_back(id);
        if (!window(id)) return false;
        focused = id;
        emitEach([&](const WindowEvents& e) {
            if (e.activated) e.activated(id);
        });
        return true;
    }
    PointerState pointer() override { return pointerState; }
    // As the bars of IceWM and i3 are: outside the windows listed, reserving an edge.
    QRectF workArea(const QRectF& monitor) override
    {
        return monitor.adjusted(0, reservedTop, 0, -reservedBottom);
    }
    WindowManagerInfo windowManager() override { return manager; }
    std::shared_ptr<void> watchWindows(WindowEvents events) override
    {
        auto handle = std::make_shared<WindowEvents>(std::move(events));
        watchers.push_back(handle);
        return handle;
    }

    // What the window manager would report; each also changes `desktopWindows`.
    void windowOpened(const DesktopWindow& w)
    {
        desktopWindows.prepend(w);
        emitEach([&](const WindowEvents& e) {
            if (e.opened) e.opened(w.id);
        });
    }
    // Closed for good: out of the list, then destroyed.
    void windowClosed(quint32 id)
    {
        windowUnlisted(id);
        emitEach([&](const WindowEvents& e) {
            if (e.destroyed) e.destroyed(id);
        });
    }
    // Out of the list while the window lives on (a window manager restarting); `windowOpened`
    // lists it again.
    void windowUnlisted(quint32 id)
    {
        desktopWindows.removeIf([&](const DesktopWindow& w) { return w.id == id; });
        emitEach([&](const WindowEvents& e) {
            if (e.closed) e.closed(id);
        });
    }
    void windowMoved(quint32 id, const QRectF& frame)
    {
        for (auto& w : desktopWindows)
            if (w.id == id) w.frame = frame;
        emitEach([&](const WindowEvents& e) {
            if (e.moved) e.moved(id);
        });
    }
    void windowRetitled(quint32 id, const QString& title)
    {
        for (auto& w : desktopWindows)
            if (w.id == id) w.title = title;
        emitEach([&](const WindowEvents& e) {
            if (e.titleChanged) e.titleChanged(id);
        });
    }
    void windowActivated(quint32 id)
    {
        focused = id;
        emitEach([&](const WindowEvents& e) {
            if (e.activated) e.activated(id);
        });
    }
    // Watches whose handle is still held.
    int watching() const
    {
        return int(
            std::count_if(watchers.begin(), watchers.end(), [](const auto& w) { return !w.expired(); }));
    }

    qint64 ownPid = -1;
    quint32 focused = 0;
    QSet<quint32> minimised;
    // The class of a window whose app id is its desktop entry's.
    QHash<quint32, QString> windowClasses;
    QSet<quint32> fixedSizes;
    bool refuseFrames = false;
    qreal reservedTop = 0;
    qreal reservedBottom = 0;
    WindowManagerInfo manager;
    PointerState pointerState;
    std::vector<std::pair<quint32, QRectF>> framesSet;
    std::vector<quint32> closed;
    std::vector<quint32> raised;

    QList<RunningApp> apps;
    std::optional<QString> front;
    std::vector<std::pair<quint64, quint32>> activated;
    std::vector<quint64> sticky;
    std::vector<quint64> offTaskbar;
    int asked = 0;
    int idsAsked = 0;

private:
    template <typename F> void emitEach(F f)
    {
        // A callback may start or drop a watch.
        const auto current = watchers;
        for (const auto& weak : current)
            if (auto e = weak.lock()) f(*e);
    }
    std::vector<std::weak_ptr<WindowEvents>> watchers;
};
