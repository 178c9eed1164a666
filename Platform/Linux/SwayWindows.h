#pragma once

#include "Platform/Linux/DesktopEntries.h"
#include "Platform/Linux/SwayIpc.h"
#include "Platform/RunningApps.h"

#include <QByteArray>
#include <QJsonObject>
#include <memory>
#include <vector>

// Other applications' windows on sway (and other compositors speaking its IPC), through its
// IPC: GET_TREE lists the windows (each by its container id, with its app id, or its X11 class
// under Xwayland, its process, title and frame), RUN_COMMAND moves, sizes, focuses and closes
// them, and the `window` events tell what changed. Frames are in sway's layout coordinates,
// which Xwayland's root shares. The app's own windows (X11 ones, under Xwayland) are asked of
// `own` for what concerns only them (activate, every desktop, off the task bar).
class SwayWindows : public RunningApps {
public:
    SwayWindows(QByteArray socket, std::shared_ptr<RunningApps> own, QByteArray procRoot = "/proc");

    // One window of the tree as these calls read it.
    struct View {
        quint32 id = 0; // the container's id
        qint64 pid = 0;
        // app_id, or the X11 class under Xwayland.
        QString appID;
        QString title;
        // Title bar and borders included.
        QRectF frame;
        bool floating = false;
        bool focused = false;
        // On a workspace shown now, not behind a tab; the scratchpad is never shown.
        bool visible = false;
        bool scratchpad = false;
        bool fullscreen = false;
        // Not a dialog, splash or menu: Xwayland windows say so by their type; native ones don't
        // say, and count as ordinary.
        bool ordinary = true;
    };
    // Every window of a GET_TREE reply, front to back: on each workspace floating ones (the last
    // drawn first) above the tiled ones.
    static std::vector<View> views(const QJsonObject& tree);
    // The command list that gives container `id` the frame: floated first where it is tiled (a
    // tiled container takes no frame), then sized and placed, in whole pixels.
    static QString frameCommand(quint32 id, const QRectF& frame, bool floating, bool fullscreen);

    QList<RunningApp> runningApps() override;
    QSet<QString> runningIDs() override;
    std::optional<QString> frontAppID() override;
    bool activate(quint64 window, quint32 userTime) override;
    bool setOnAllDesktops(quint64 window) override;
    bool keepOffTaskbar(quint64 window) override;

    QList<DesktopWindow> windows() override;
    WindowListing listWindows() override;
    std::optional<QRectF> windowFrame(quint32 id) override;
    QList<DesktopWindow> appWindows(qint64 pid) override;
    QList<DesktopWindow> windowsOfApp(const QString& appID) override;
    std::optional<DesktopWindow> window(quint32 id) override;
    std::optional<DesktopWindow> windowAt(QPointF point) override;
    std::optional<DesktopWindow> focusedWindow() override;
    // A tiled window is floated first; a full-screen one leaves full screen.
    bool setWindowFrame(quint32 id, const QRectF& frame) override;
    bool closeWindow(quint32 id) override;
    bool activateWindow(quint32 id) override;
    // The workspace shown on the output over `monitor`: sway's bars left out.
    QRectF workArea(const QRectF& monitor) override;
    // "sway", its configuration file; it lays tiled windows out itself.
    WindowManagerInfo windowManager() override;
    // sway tells no move or resize of a floating window; the moves this backend makes are told
    // by it.
    std::shared_ptr<void> watchWindows(WindowEvents events) override;

private:
    // The tree's windows; none, with `error` set, when sway doesn't answer.
    std::vector<View> read(QString* error = nullptr) const;
    // The id an app goes by, as RunningApp::id, and the entry that starts it.
    struct Naming {
        QString id;
        QString desktopID;
        QString name;
    };
    Naming naming(const View& view);
    DesktopWindow described(const View& view) const;
    const DesktopEntries& entries();

    struct Watch;
    SwayIpc m_ipc;
    std::shared_ptr<RunningApps> m_own;
    QByteArray m_procRoot;
    DesktopEntriesCache m_entries;
    std::weak_ptr<Watch> m_watch;
};
