#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

// Live pictures of a part of the screen as the user sees it, the pointer drawn in, without any
// window of this process: what a recording films. Nothing is read while nothing changes.
class ScreenStream {
public:
    struct Listener {
        // A new picture of the area (RGB32, the area's size in pixels) and the moment it was
        // taken on `now()`'s clock. Called on the stream's own thread, one at a time.
        std::function<void(const QImage& frame, double at)> frame;
        // The stream ended by itself (the display went away); told once, on the stream's thread.
        std::function<void(const QString& why)> stopped;
    };

    virtual ~ScreenStream() = default;

    // Seconds on a monotonic clock, the one frames are stamped with. Any thread.
    virtual double now() const { return steadySeconds(); }
    // The steady clock in seconds: what the backends stamp their frames with.
    static double steadySeconds();

    // Streams `area` (pixels of the desktop) until the handle is dropped: a first picture soon,
    // then one whenever something in it changed or the pointer moved, at most `maxFps` a
    // second. Once the handle is gone no frame is delivered. Blocking for a moment (it reaches
    // the display); any thread. An empty handle, with `error` worded, when it can't start.
    virtual std::shared_ptr<void> start(const QRect& area, int maxFps, Listener listener, QString* error) = 0;

    // Films nothing: every start fails, saying the screen can't be recorded here.
    static std::shared_ptr<ScreenStream> unavailable();
};
