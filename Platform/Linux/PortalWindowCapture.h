#pragma once

#include "Platform/WindowCapture.h"

#include <QRectF>
#include <QString>
#include <functional>

class RunningApps;

// Another application's window streamed in a Wayland session through the desktop portal's
// screen cast and PipeWire. Where the portal offers windows (GNOME, KDE Plasma), the desktop's
// chooser picks the window itself and its stream is the window alone. Where it offers only
// monitors (xdg-desktop-portal-wlr on sway), the output is cast and cut to the window's frame,
// which the window service tells as the window moves: there the picture is what the screen
// shows in that frame (another window over it included), with the window's borders, and no
// frame comes while the window is away from the screen. Frames are copied once from the
// stream's shared memory, on its thread, and handed to the main thread; an unchanged picture
// is not handed over. No stills: each would be a cast the desktop may ask about.
class PortalWindowCapture : public WindowCapture {
public:
    // Where a window is: on screen at `frame` (the desktop's layout), away, or gone.
    struct Place {
        enum class Kind { shown, away, gone } kind = Kind::gone;
        QRectF frame;
    };
    using Locate = std::function<Place(quint32 window)>;
    // `locate` on the main thread; `busAddress` empty: the session bus.
    explicit PortalWindowCapture(Locate locate, QString busAddress = {});
    // Windows located through the window service.
    static Locate through(std::shared_ptr<RunningApps> windows);
    ~PortalWindowCapture() override;

    std::optional<QSize> size(quint32 window) override;
    QImage still(quint32 window, int width) override;
    std::shared_ptr<void> stream(quint32 window, const QRect& source, int maxFps, Listener listener,
                                 QString* error) override;
    // Each frame is a picture of the stream's pool, reused only once nobody holds it.
    bool framesKept() const override { return true; }
    // Where the stream's buffers are shared memory handed over as files and the app is an X
    // client (Xwayland), the X server reads each buffer itself and scales the window's part into
    // the host, asked from PipeWire's thread as each buffer comes; the buffer goes back to the
    // stream once the server has read it. The listener hears what was drawn at the main
    // thread's looks at the window (`followMs`), a few pictures at once. Buffers it
    // can't take as they are (memory of this process alone, red first) are copied, the window's
    // part only, into shared memory of this process's own, which the server reads instead.
    std::unique_ptr<Presentation> present(quint32 window, const QRect& source, quint32 host,
                                          const QRect& area, int maxFps, PresentListener listener,
                                          QString* error) override;

    // How often a monitor cast looks where its window is; while a presented window's edges stay
    // on screen as they were, only this often.
    static constexpr int followMs = 200;
    static constexpr int stillFollowMs = 1000;

    struct Stream;

private:
    std::shared_ptr<void> begin(const std::shared_ptr<Stream>& s, quint32 window);

    Locate m_locate;
    QString m_busAddress;
    QString m_connectionName;
};
