#pragma once

#include "Platform/Linux/CompositorWindows.h"
#include "Platform/Linux/SwayIpc.h"
#include "Platform/Linux/WindowNaming.h"

#include <QByteArray>
#include <QJsonObject>
#include <memory>
#include <vector>

// Other applications' windows on sway (and other compositors speaking its IPC), through its
// IPC: GET_TREE lists the windows (each by its container id, with its app id, or its X11 class
// under Xwayland, its process, title and frame), RUN_COMMAND moves, sizes, focuses and closes
// them, and the `window` events tell what changed. Frames are in sway's layout coordinates,
// which Xwayland's root shares.
class SwayWindows : public CompositorWindows {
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
    // A Wayland app id names the app's desktop entry as GTK's application id does on X11.
    WindowNaming::Named naming(const View& view)
    {
        return m_naming.named(view.appID, view.appID, view.appID, view.pid);
    }
    DesktopWindow described(const View& view) const;
    // With its title and its app's id.
    DesktopWindow detailed(const View& view, const WindowNaming::Named& named) const;

    struct Watch;
    SwayIpc m_ipc;
    QByteArray m_procRoot;
    WindowNaming m_naming;
    std::weak_ptr<Watch> m_watch;
};
