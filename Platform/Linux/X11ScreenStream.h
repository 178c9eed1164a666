#pragma once

#include "Platform/ScreenStream.h"

#include <QByteArray>
#include <atomic>

// The screen composed by us: every top-level window is redirected (automatically, so the
// server still paints the screen as ever), and each frame RENDER lays the windows of other
// processes over the root's own picture in stacking order into a pixmap of ours, read through
// shared memory; the pointer comes from XFixes. Damage on the root, XFixes cursor changes and
// raw pointer motion say when to look; a still screen wakes nothing. Each stream has a thread
// and a connection of its own.
class X11ScreenStream : public ScreenStream {
public:
    // `display` empty: $DISPLAY.
    explicit X11ScreenStream(QByteArray display = {});

    std::shared_ptr<void> start(const QRect& area, int maxFps, Listener listener, QString* error) override;

    // Pictures composed since the backend was made; benches and tests watch it.
    quint64 framesComposed() const;

    struct Stream;

private:
    QByteArray m_display;
    std::shared_ptr<std::atomic<quint64>> m_composed;
};
