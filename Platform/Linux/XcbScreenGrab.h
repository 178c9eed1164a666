#pragma once

#include "Platform/ScreenGrab.h"

#include <QByteArray>
#include <QMutex>
#include <memory>

// Stills of the X root window, one per monitor, through xcb: MIT-SHM where the
// server shares memory with us, plain GetImage otherwise. Everything stays in
// memory. The pointer is never in a root image. The app's own windows are left out
// by emptying their bounding shape for the moment of the capture, so whatever lies
// beneath shows through, and restoring it at once.
class XcbScreenGrab : public ScreenGrab {
public:
    // One RandR monitor: its name and its rectangle on the root, in pixels.
    struct Monitor {
        QString name;
        QRect pixels;
        bool primary = false;
        friend bool operator==(const Monitor&, const Monitor&) = default;
    };

    // `display` empty: $DISPLAY.
    explicit XcbScreenGrab(QByteArray display = {});
    ~XcbScreenGrab() override;

    Outcome capture(const QList<Target>& targets, const QList<quintptr>& ownWindows) override;
    // How long the X connection and the shared memory outlive a capture, for the next one
    // (10 seconds): long enough for the next press while a screen tool is in use, short enough
    // that an idle app holds no screen's worth of memory.
    void keepFor(int milliseconds);

    // The monitors of the display as targets, primary first, at one pixel per point:
    // for callers without a Qt screen list on this display. Empty when the display
    // cannot be reached.
    QList<Target> monitorTargets() const;

    // The monitor each target is taken of: the one with the target's name, else the
    // one whose top-left corner is the target frame's; -1 for none.
    static QList<int> matchMonitors(const QList<Target>& targets, const QList<Monitor>& monitors);
    // The root rectangle captured for a target on a monitor: the target's size in
    // pixels (fractions dropped) from the monitor's corner, kept inside the monitor.
    static QRect captureRect(const Target& target, const Monitor& monitor);

    // The connection and the shared memory of the last capture, used again by the next for a
    // while: a fresh segment costs more to fault in than the server takes to fill it.
    struct Kept;

private:
    QByteArray m_display;
    std::shared_ptr<Kept> m_kept;
};
