#pragma once

#include "Kettlewing/Windows/FocusReturn.h"
#include "KettlewingKit/Core/ToolID.h"
#include "Platform/ScreenGrab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class OverlayWindow;
class QKeyEvent;
class QWidget;

// One full-screen overlay: the screen frozen into one still per monitor, each monitor covered
// by a frameless window on top of everything that shows a tool's view over its still. Only one
// overlay is open at a time. Main thread only.
//
// An overlay deletes itself (later) once it has ended; hold it in a QPointer past that.
class Overlay : public QObject {
    Q_OBJECT
public:
    // Answers whether `event` was consumed.
    using KeyHandler = std::function<bool(QKeyEvent* event)>;
    // Makes the view of one monitor; the overlay's window takes it over.
    using Content = std::function<QWidget*(const Shot& shot, Overlay& overlay)>;

    // Freezes the screen and opens the overlay with `content` on every monitor. Does nothing
    // while an overlay is open or being opened, or when the screen-recording permission is
    // missing (the permission gate then shows its window). A failed capture
    // shows the toast "Couldn't see the screen".
    static void begin(ToolID tool, Qt::CursorShape cursor, Content content);
    // The open overlay, also while its stills are being taken; nullptr when none is.
    static Overlay* current();

    // Closes the windows, restores the cursor, lets go of the keyboard, hands the focus back to
    // the window that was active before and stops being the current overlay. Any number of calls.
    void end();
    // Installs one key handler on every window the overlay has now, replacing earlier ones.
    void setKeyHandler(KeyHandler handler);

    const QList<OverlayWindow*>& windows() const { return m_windows; }
    // The window made key when the overlay opened: the one under the pointer, else the first.
    OverlayWindow* keyWindow() const;
    // The view of the monitor under the pointer; failing that the key window's, then the first.
    QWidget* contentUnderPointer() const;
    bool hasEnded() const { return m_ended; }
    bool cursorPushed() const { return m_cursorPushed; }

    // How long a capture, and then the first paint, may take before the overlay gives up,
    // so that a hang never leaves the screen covered and the keyboard taken.
    static void setWatchdogSeconds(double seconds);
    // The index of the frame that holds `point`, each frame counting its left and top edges
    // but not its right and bottom ones; else 0.
    static int keyWindowIndex(const QList<QRect>& frames, QPoint point);

signals:
    // The windows are shown.
    void opened();
    void ended();

private:
    Overlay(Qt::CursorShape cursor, Content content);
    ~Overlay() override;

    void captured(const ScreenGrab::Outcome& outcome);
    void open(const QList<Shot>& shots);
    void firstPaint();
    void grabKeyboard();
    void giveUp();

    Qt::CursorShape m_cursor;
    Content m_content;
    QList<OverlayWindow*> m_windows;
    QPointer<OverlayWindow> m_keyWindow;
    bool m_cursorPushed = false;
    bool m_ended = false;
    bool m_painted = false;
    bool m_destroying = false;
    int m_grabTries = 0;
    FocusReturn m_focus;
    QTimer m_watchdog;
    QTimer m_grabRetry;
};
