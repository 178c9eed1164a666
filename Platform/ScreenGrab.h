#pragma once

#include "Platform/Shot.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <memory>

// Stills of every display, taken in memory; nothing is ever written to disk. The
// application's own windows and the pointer are left out of every still.
class ScreenGrab : public std::enable_shared_from_this<ScreenGrab> {
public:
    // One display to capture, read from the screen list on the main thread.
    struct Target {
        QPointer<QScreen> screen;
        // The platform's name of the display (the X RandR monitor or output name).
        QString name;
        // Its frame on the desktop in points and its pixels per point.
        QRect frame;
        double scale = 1;
        // The frame of every display together, in points; empty: the targets' own. A backend
        // that is handed the whole desktop in one picture finds each display in it by this.
        QRect desktop = {};
    };

    struct Outcome {
        // One shot per display that could be captured, in screen-list order; may be
        // empty, which the caller treats like a failure without detail.
        QList<Shot> shots;
        // When a capture failed: no shots, and the platform's description.
        bool failed = false;
        QString error;

        static Outcome failure(QString error) { return Outcome{{}, true, std::move(error)}; }
    };

    virtual ~ScreenGrab() = default;

    // Called on the main thread. Reads the screen list and the app's own visible
    // windows there, then captures the displays one after another on a worker
    // thread. The future finishes once; continue on the main thread with
    // `captureAll().then(context, ...)`.
    virtual QFuture<Outcome> captureAll();

    // Captures the given displays, leaving the given windows (X window ids) out.
    // Blocking; runs on a worker thread. An error on any display fails the whole
    // call and drops the stills already taken.
    virtual Outcome capture(const QList<Target>& targets, const QList<quintptr>& ownWindows) = 0;

    // The displays of the running application's screen list, in order. Main thread.
    static QList<Target> screenTargets();
    // The application's visible top-level windows. Main thread.
    static QList<quintptr> visibleOwnWindows();

    // Answers every capture with a failure saying that the screen cannot be seen.
    static std::shared_ptr<ScreenGrab> unavailable();
};
