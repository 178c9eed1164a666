#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// An application with a window on the desktop.
struct RunningApp {
    // The desktop id ("org.gnome.Terminal") when the process was launched from a desktop
    // entry, else its window class ("XTerm").
    QString id;
    // The name the user knows it by, from its desktop entry; else the id.
    QString name;
    qint64 pid = 0;
    // The id of the installed desktop entry that starts it, where one is known: the entry it was
    // launched from, else the one that claims its window class, the one its application id names
    // (_GTK_APPLICATION_ID), or the one whose program its process runs; empty when none is. An
    // app started from a terminal has its class as `id` and its entry here.
    QString desktopID = {};
    // It shows an ordinary window (minimised or not): an app the user works in, not only a panel,
    // a dock or the desktop.
    bool regular = true;

    // Whether `appID` names it, as its id or as the desktop entry that starts it.
    bool goesBy(const QString& appID) const { return id == appID || desktopID == appID; }
    // What starts it again: the desktop entry that starts it where one is known, else its id.
    QString launchID() const { return desktopID.isEmpty() ? id : desktopID; }

    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// A window on the desktop, as the window manager stacks it.
struct DesktopWindow {
    quint32 id = 0;
    // The frame, decorations included, in the desktop's global top-left coordinates.
    QRectF frame;
    // 0 for ordinary application windows and dialogs; windows kept above the others have a
    // higher layer, those kept below a lower one.
    int layer = 0;
    qint64 pid = 0;
    // Filled by the calls that say so (`appWindows`, `window`, `focusedWindow`, `windowAt`):
    // the title the window shows, and its application's id as in `RunningApp::id`.
    QString title;
    QString appID;

    friend bool operator==(const DesktopWindow&, const DesktopWindow&) = default;
};

// The windows showing now, or why they can't be read.
struct WindowListing {
    QList<DesktopWindow> windows;
    // Empty when the windows were read; else what stood in the way ("no X display is set"), to
    // follow "Couldn't read the windows: ".
    QString error;
};

// The pointer and the modifier keys held now.
struct PointerState {
    QPointF position;
    bool super = false;
    bool alt = false;
    bool control = false;
    bool shift = false;
    bool leftButton = false;
};

// What a window watch reports. Each callback may stay empty; all run on the main thread.
struct WindowEvents {
    // A window joined or left the window manager's client list (a minimised window stays).
    std::function<void(quint32 window)> opened;
    std::function<void(quint32 window)> closed;
    // A listed window's frame moved or changed size.
    std::function<void(quint32 window)> moved;
    std::function<void(quint32 window)> titleChanged;
    // The active window changed; 0 when none is active.
    std::function<void(quint32 window)> activated;
    // A listed window was destroyed, also one that had left the list first. Leaving the list
    // alone (a window manager restarting, a window hidden) is no destruction.
    std::function<void(quint32 window)> destroyed;
};

// The window manager running now, as far as it says.
struct WindowManagerInfo {
    // Its own name ("Openbox"); empty when unknown.
    QString name;
    // The configuration file it read, where it names it (openbox does); else empty.
    QString configFile;
    // It lays windows out itself (a tiling manager): it offers windows neither a maximised
    // state nor a work area to be placed in, and may ignore a request to move one.
    bool placesWindows = false;
};

// The applications running now, as the window manager lists them.
class RunningApps {
public:
    virtual ~RunningApps() = default;

    // Each application once, in the window manager's order. Empty when the desktop cannot be
    // asked (no X11 session, no window manager).
    virtual QList<RunningApp> runningApps() = 0;
    // Just the ids, for checks that run often; no desktop entries are read.
    virtual QSet<QString> runningIDs();
    // This user's processes of the app whose desktop entry has the id `appID`, with a window or
    // none (`runningApps` lists only apps with windows): those launched from that entry, and
    // those that run its program. Empty when none runs or the processes can't be read.
    virtual QList<qint64> processesOf(const QString& appID)
    {
        (void)appID;
        return {};
    }
    // The id of the application whose window is active now; none when no window is active
    // or the desktop cannot be asked. Reads one window, no desktop entries.
    virtual std::optional<QString> frontAppID() { return std::nullopt; }

    // Asks the window manager to make `window`, one of ours, the active window, naming the time
    // of the user's action that opened it (0 when unknown), so that focus-stealing prevention
    // lets typing in. False when the desktop cannot be asked.
    virtual bool activate(quint64 window, quint32 userTime)
    {
        (void)window;
        (void)userTime;
        return false;
    }
    // Puts one of our windows on every virtual desktop. False when the desktop cannot be asked.
    virtual bool setOnAllDesktops(quint64 window)
    {
        (void)window;
        return false;
    }
    // Keeps one of our windows off the task bar and the pager, as a panel. False when the
    // desktop cannot be asked.
    virtual bool keepOffTaskbar(quint64 window)
    {
        (void)window;
        return false;
    }
    // Where one of our windows is on the screen, in the window system's pixels, as the window
    // system has it: also for one embedded in another client's window (the tray icon), whose
    // place Qt doesn't learn. None when the desktop cannot be asked or the window isn't mapped.
    virtual std::optional<QRect> placeOfOurs(quint64 window)
    {
        (void)window;
        return std::nullopt;
    }

    // The windows showing now, front to back, without the desktop and panels. A window that is
    // minimised, hidden, on another workspace or lacks its process id is left out. Empty when
    // the desktop cannot be asked.
    virtual QList<DesktopWindow> windows();
    // The same, saying why when the desktop can't be asked.
    virtual WindowListing listWindows() { return {windows(), {}}; }
    // The frame of one window while it shows, as in `windows`; none once it is gone, minimised,
    // hidden or on another workspace. Called often (pinned marks follow their window), so it
    // asks about that window alone.
    virtual std::optional<QRectF> windowFrame(quint32 id);

    // Other applications' windows. Every call answers empty, none or false when the desktop
    // cannot be asked; none of them ever hands out one of our own windows.

    // One process's ordinary windows (dialogs, panels and splash screens left out, minimised
    // ones too), in the order of the client list, on any workspace; with title and app id.
    virtual QList<DesktopWindow> appWindows(qint64 pid);
    // Every process's windows as in `appWindows` for one application: those whose app id is
    // `appID`, and those whose window class is, so that an app known by its class ("XTerm")
    // finds its windows also when it was started from its desktop entry ("debian-xterm"); and
    // those whose app's desktop entry (as in `RunningApp::desktopID`) is `appID`, so that an
    // app known by its entry finds the windows of a copy started from a terminal.
    virtual QList<DesktopWindow> windowsOfApp(const QString& appID);
    // One window as in `appWindows`, whatever its state, while it is listed.
    virtual std::optional<DesktopWindow> window(quint32 id);
    // The window under a global point, topmost first; none over the desktop or our windows.
    virtual std::optional<DesktopWindow> windowAt(QPointF point);
    // The active window, unless it is ours.
    virtual std::optional<DesktopWindow> focusedWindow();
    // Moves and sizes a window so that its outer frame (decorations included) is `frame`.
    // True when the window manager took the request; the application may still refuse a size,
    // so read the frame back.
    virtual bool setWindowFrame(quint32 id, const QRectF& frame);
    // Asks the window manager to close a window, as its close button would.
    virtual bool closeWindow(quint32 id);
    // Makes another application's window the active one and gives it the keyboard, as a task bar
    // would; also when the window manager names it active already but the focus is elsewhere.
    virtual bool activateWindow(quint32 id);
    virtual PointerState pointer();
    // The part of `monitor` (a global rectangle) that windows may use: panels and docks that
    // reserve an edge taken off.
    virtual QRectF workArea(const QRectF& monitor);
    virtual WindowManagerInfo windowManager() { return {}; }
    // Reports changes to the listed windows until the returned handle is dropped. Nothing runs
    // while nothing changes. An empty handle when the desktop cannot be watched.
    virtual std::shared_ptr<void> watchWindows(WindowEvents events);

    // Lists nothing.
    static std::shared_ptr<RunningApps> unavailable();
};
