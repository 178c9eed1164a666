#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Pictures of one other application's window alone, as it draws itself (without the window
// manager's frame), whatever covers it: a still, or a live stream of its changes. Windows are
// named by the ids the window system hands out (`DesktopWindow::id`).
class WindowCapture {
public:
    virtual ~WindowCapture() = default;

    // Why a stream ended, each told once. A window that leaves the screen (minimised, on
    // another workspace) ends nothing: no frames come while it is away, and they come again
    // once it shows.
    enum class Stop {
        // The window was destroyed.
        windowClosed,
        // Anything else: the display went away, the server refused; `detail` says what.
        failed,
    };

    struct Listener {
        // A new picture of the part streamed, in pixels, and the part of it that differs from
        // the last one (all of it for the first). The picture is the stream's own and is written
        // again in place for the next frame: a listener that keeps it makes that write copy.
        std::function<void(const QImage& frame, const QRect& changed)> frame;
        std::function<void(Stop why, const QString& detail)> stopped;
    };

    // The size of the window's picture in pixels; none when it is gone or not on screen.
    // Blocking; any thread.
    virtual std::optional<QSize> size(quint32 window) = 0;
    // One picture of the window, scaled to `width` pixels wide keeping its proportions (0: its
    // own size). A null image when it can't be taken (gone, not on screen, no capture here).
    // Blocking; any thread, so a list of windows can be taken off the main thread.
    virtual QImage still(quint32 window, int width = 0) = 0;
    // Streams `source` (window pixels from its top-left corner; empty: the whole window) until
    // the handle is dropped: a first frame soon after the call, then one whenever the window's
    // picture changed, at most `maxFps` a second. Nothing runs while the window doesn't change.
    // Main thread; the listener is called there, never from inside this call. An empty handle
    // and `error` set to a worded reason when the stream cannot start.
    virtual std::shared_ptr<void> stream(quint32 window, const QRect& source, int maxFps, Listener listener,
                                         QString* error) = 0;
    // True where each frame comes in a picture of its own that the stream never writes again
    // while someone holds it: a listener may keep the picture itself instead of a copy.
    virtual bool framesKept() const { return false; }

    // A live picture drawn by the window system itself, which scales `source` (as for `stream`)
    // into `area` (pixels of the native window `host`) as each change comes, at most `maxFps` a
    // second: no pixel passes through this process. The last picture stays while the window is
    // away from the screen. Until the handle is dropped. Main thread; the listener is called
    // there, never from inside this call. Null, with `error` set, where the window system can't
    // (no way to draw one window into another, a host it doesn't know): `stream` can stand in.
    class Presentation {
    public:
        virtual ~Presentation() = default;
        // Moves the picture to another part of the host, scaled to fill it.
        virtual void place(const QRect& area) = 0;
    };
    struct PresentListener {
        // After changes were drawn: the part of `area` drawn again, in the area's pixels, and how
        // many pictures were drawn since the last call (a few at once where the drawing is off the
        // main thread).
        std::function<void(const QRect& drawn, int pictures)> shown;
        // Once; the picture is gone from the host by then.
        std::function<void(Stop why, const QString& detail)> stopped;
    };
    virtual std::unique_ptr<Presentation> present(quint32 window, const QRect& source, quint32 host,
                                                  const QRect& area, int maxFps, PresentListener listener,
                                                  QString* error);

    // Sees no window: every still is null and every stream refused.
    static std::shared_ptr<WindowCapture> unavailable();
};
