#pragma once

#include "Platform/RunningApps.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The applications behind the window manager's client list (_NET_CLIENT_LIST), each window
// joined through _NET_WM_PID with its process in /proc. A process launched from a desktop
// entry carries it in GIO_LAUNCHED_DESKTOP_FILE (trusted only when GIO_LAUNCHED_DESKTOP_FILE_PID
// names the process itself, not a parent it inherited the variable from); other windows
// go by their WM_CLASS. One connection, opened on first use and again after the server went.
class X11RunningApps : public RunningApps {
public:
    // `display` as in $DISPLAY, empty for $DISPLAY itself; `procRoot` is where /proc lives.
    explicit X11RunningApps(QByteArray display = {}, QByteArray procRoot = "/proc");
    ~X11RunningApps() override;
    X11RunningApps(const X11RunningApps&) = delete;
    X11RunningApps& operator=(const X11RunningApps&) = delete;

    QList<RunningApp> runningApps() override;
    QSet<QString> runningIDs() override;
    // The stacking list (_NET_CLIENT_LIST_STACKING) reversed, each window's frame from its
    // geometry and _NET_FRAME_EXTENTS, its layer from _NET_WM_STATE_ABOVE/BELOW, its process
    // from _NET_WM_PID; desktop and dock windows, and windows not viewable, minimised or on
    // another workspace, left out.
    QList<DesktopWindow> windows() override;
    std::optional<QRectF> windowFrame(quint32 id) override;
    std::optional<QString> frontAppID() override;
    bool activate(quint64 window, quint32 userTime) override;
    bool setOnAllDesktops(quint64 window) override;

    // What a process's environment says of its desktop entry: the entry's file, or nothing.
    static QByteArray launchedDesktopFile(const QByteArray& environ, qint64 pid);

private:
    struct Window {
        QString id;
        QString windowClass;
        QString desktopFile;
        qint64 pid = 0;
    };
    QList<Window> clientWindows();
    // The id of each window, in the order given: its desktop entry's id, else its class.
    QList<Window> describe(const std::vector<uint32_t>& windows);
    struct Connection;
    Connection* connection();
    QByteArray m_display;
    QByteArray m_procRoot;
    std::unique_ptr<Connection> m_connection;
};
