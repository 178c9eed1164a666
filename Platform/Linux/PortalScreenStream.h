#pragma once

#include "Platform/ScreenStream.h"

#include <QString>

// The screen filmed in a Wayland session through the desktop portal's screen cast: a monitor,
// which the desktop's chooser (or its configuration) picks when the stream starts, the pointer
// drawn in by the compositor; its PipeWire frames are copied, cut to the area, once each. Every
// stream is a session of its own. The app's own windows are in the picture as on the screen.
class PortalScreenStream : public ScreenStream {
public:
    // `busAddress` empty: the session bus.
    explicit PortalScreenStream(QString busAddress = {});
    ~PortalScreenStream() override;

    double now() const override;
    // Blocking while the desktop's chooser is open: on a worker thread, whose event loop the
    // portal's answers come through.
    std::shared_ptr<void> start(const QRect& area, int maxFps, Listener listener, QString* error) override;

private:
    QString m_busAddress;
    QString m_connectionName;
};
