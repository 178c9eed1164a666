#pragma once

#include "Platform/WindowCapture.h"

#include <QByteArray>

// Window pictures through the Composite extension: the window is redirected (automatically,
// so the server still paints it on screen) and its backing pixmap read, through a shared
// memory segment where the server can write one. Streams share one connection, open while a
// stream runs; Damage says when a window changed, so an unchanged window costs nothing. Stills
// open a connection of their own, so they can be taken on any thread. Without a compositing
// manager, the covered or off-screen parts of a window exist nowhere until it is redirected and
// its client draws them: a still of such a window waits for that drawing (at most half a second).
// A presentation has the server scale the window's picture through RENDER into a window made
// inside the host (a child the host's toolkit never paints), as each change is told.
class X11WindowCapture : public WindowCapture {
public:
    // `display` empty means $DISPLAY.
    explicit X11WindowCapture(QByteArray display = {});
    ~X11WindowCapture() override;

    std::optional<QSize> size(quint32 window) override;
    QImage still(quint32 window, int width) override;
    std::shared_ptr<void> stream(quint32 window, const QRect& source, int maxFps, Listener listener,
                                 QString* error) override;
    // Through RENDER, into a window of its own inside the host, on the streams' connection.
    std::unique_ptr<Presentation> present(quint32 window, const QRect& source, quint32 host,
                                          const QRect& area, int maxFps, PresentListener listener,
                                          QString* error) override;

    // Frames read from the server since the backend was made; benches and tests watch it.
    quint64 framesRead() const;
    // Frames the server drew into a host.
    quint64 framesShown() const;

    class Streams;
    struct State;

private:
    std::shared_ptr<State> m_state;
};
