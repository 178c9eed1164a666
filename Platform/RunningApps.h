#pragma once

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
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

    friend bool operator==(const DesktopWindow&, const DesktopWindow&) = default;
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

    // The windows showing now, front to back, without the desktop and panels. A window that is
    // minimised, hidden, on another workspace or lacks its process id is left out. Empty when
    // the desktop cannot be asked.
    virtual QList<DesktopWindow> windows();
    // The frame of one window while it shows, as in `windows`; none once it is gone, minimised,
    // hidden or on another workspace. Called often (pinned marks follow their window), so it
    // asks about that window alone.
    virtual std::optional<QRectF> windowFrame(quint32 id);

    // Lists nothing.
    static std::shared_ptr<RunningApps> unavailable();
};
