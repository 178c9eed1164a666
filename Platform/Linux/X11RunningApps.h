#pragma once

#include "Platform/Linux/DesktopEntries.h"
#include "Platform/RunningApps.h"

#include <QByteArray>
#include <QSizeF>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb_ewmh.h>

// The applications behind the window manager's client list (_NET_CLIENT_LIST), each window
// joined through _NET_WM_PID with its process in /proc. A process launched from a desktop
// entry carries it in GIO_LAUNCHED_DESKTOP_FILE (trusted only when GIO_LAUNCHED_DESKTOP_FILE_PID
// names the process itself, not a parent it inherited the variable from); other windows
// go by their WM_CLASS. An app's desktop entry (RunningApp::desktopID) is also looked for by
// its class, its _GTK_APPLICATION_ID and its process's program. One connection, opened on first
// use and again after the server went.
class X11RunningApps : public RunningApps {
public:
    // `display` as in $DISPLAY, empty for $DISPLAY itself; `procRoot` is where /proc lives.
    explicit X11RunningApps(QByteArray display = {}, QByteArray procRoot = "/proc");
    ~X11RunningApps() override;
    X11RunningApps(const X11RunningApps&) = delete;
    X11RunningApps& operator=(const X11RunningApps&) = delete;

    QList<RunningApp> runningApps() override;
    QSet<QString> runningIDs() override;
    // From `procRoot`: each process's GIO_LAUNCHED_DESKTOP_FILE, its name and its executable.
    QList<qint64> processesOf(const QString& appID) override;
    // The stacking list (_NET_CLIENT_LIST_STACKING) reversed, each window's frame from its
    // geometry and _NET_FRAME_EXTENTS, its layer from _NET_WM_STATE_ABOVE/BELOW, its process
    // from _NET_WM_PID; desktop and dock windows, and windows not viewable, minimised or on
    // another workspace, left out.
    QList<DesktopWindow> windows() override;
    // Unread without a display, without a manager whose check window is alive (one that quit
    // leaves its lists behind), or when the stacking list can't be had.
    WindowListing listWindows() override;
    std::optional<QRectF> windowFrame(quint32 id) override;
    std::optional<QString> frontAppID() override;
    bool activate(quint64 window, quint32 userTime) override;
    bool setOnAllDesktops(quint64 window) override;
    bool keepOffTaskbar(quint64 window) override;
    std::optional<QRect> placeOfOurs(quint64 window) override;

    // Ordinary windows are typed normal, or untyped and not transient for another window.
    // Frames and points are in the X server's pixels.
    QList<DesktopWindow> appWindows(qint64 pid) override;
    QList<DesktopWindow> windowsOfApp(const QString& appID) override;
    std::optional<DesktopWindow> window(quint32 id) override;
    // The topmost showing window of the stacking list whose frame holds the point.
    std::optional<DesktopWindow> windowAt(QPointF point) override;
    // The manager's active window (_NET_ACTIVE_WINDOW); where it names none, the front window
    // that `setFrontWindowElsewhere` finds.
    std::optional<DesktopWindow> focusedWindow() override;
    // Where the window manager can't name the active window (in a Wayland session, Xwayland's
    // names none while a native window is in front): asked on the main thread, quick.
    void setFrontWindowElsewhere(std::function<std::optional<DesktopWindow>()> find)
    {
        m_frontElsewhere = std::move(find);
    }
    // One _NET_MOVERESIZE_WINDOW: the frame's position, the client's size (less _NET_FRAME_EXTENTS), after
    // taking the window out of a maximised state that would keep it where it is.
    bool setWindowFrame(quint32 id, const QRectF& frame) override;
    bool closeWindow(quint32 id) override;
    bool activateWindow(quint32 id) override;
    PointerState pointer() override;
    // The monitor less the edges that mapped windows reserve with _NET_WM_STRUT_PARTIAL (or
    // _NET_WM_STRUT), listed or not (docks, bars), inside the manager's frames too; within
    // _NET_WORKAREA where the manager publishes one (for what the struts found leave unexplained).
    QRectF workArea(const QRectF& monitor) override;
    // The sum of that: `struts` as the windows set them on a root of size `root`, and the
    // current desktop's _NET_WORKAREA if there is one.
    static QRectF workAreaOf(const QRectF& monitor, const QSizeF& root,
                             const std::vector<xcb_ewmh_wm_strut_partial_t>& struts,
                             std::optional<QRectF> published);
    // _NET_WM_NAME of the _NET_SUPPORTING_WM_CHECK window; openbox's _OB_CONFIG_FILE, or when it
    // names none, the rc.xml its search path finds.
    WindowManagerInfo windowManager() override;
    // A connection of its own selects the root's property changes (client list, active
    // window) and each client's structure and property changes; read when its socket is.
    std::shared_ptr<void> watchWindows(WindowEvents events) override;

    // What a process's environment says of its desktop entry: the entry's file, or nothing.
    static QByteArray launchedDesktopFile(const QByteArray& environ, qint64 pid);

private:
    struct Window {
        QString id;
        QString windowClass;
        QString desktopFile;
        qint64 pid = 0;
        uint32_t windowID = 0;
    };
    // What else names a window's app: the application id GTK gives it, and whether it is an
    // ordinary window (typed normal, or untyped and transient for none).
    struct Extra {
        QString applicationID;
        bool ordinary = false;
    };
    std::vector<Extra> extras(const std::vector<uint32_t>& windows);
    // The desktop entry that starts the app of `w`, as RunningApp::desktopID says; empty when none.
    QString desktopIDOf(const Window& w, const Extra& extra, const DesktopEntries& entries) const;
    // The installed entries, read again once an applications folder changed.
    const DesktopEntries& entries();
    QList<Window> clientWindows();
    // The id of each window, in the order given: its desktop entry's id, else its class.
    QList<Window> describe(const std::vector<uint32_t>& windows);
    struct Connection;
    Connection* connection();
    // Title, app id and frame of listed windows; `ordinaryOnly` keeps just ordinary,
    // unminimised windows (dialogs, panels and splash screens left out).
    QList<DesktopWindow> detail(const std::vector<uint32_t>& windows, bool ordinaryOnly);
    std::vector<uint32_t> clientList();
    // Whether X's input focus is on `id` or a window inside it.
    bool holdsFocus(quint32 id);
    struct Watch;
    std::weak_ptr<Watch> m_watch;
    QByteArray m_display;
    QByteArray m_procRoot;
    std::function<std::optional<DesktopWindow>()> m_frontElsewhere;
    std::unique_ptr<Connection> m_connection;
    DesktopEntriesCache m_entries;
};
