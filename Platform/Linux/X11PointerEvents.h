#pragma once

#include "Platform/PointerEvents.h"

#include <QByteArray>
#include <memory>

// Clicks (and, while someone asks, motion) from XInput 2 raw events on the root window, on a
// connection of its own that is open only while a watch is held. Raw events carry no position,
// so each batch of them asks the server where the pointer is, once. Only button and motion
// events are ever selected: the keyboard stays out of sight. Main thread only.
class X11PointerEvents : public PointerEvents {
public:
    // `display` empty means $DISPLAY.
    explicit X11PointerEvents(QByteArray display = {});
    ~X11PointerEvents() override;

    std::shared_ptr<void> watch(std::function<void(const PointerEvent&)> listener, bool motion) override;

    // Whether the connection is open now (a watch is held and the server took it).
    bool isOpen() const;

    class Connection;
    struct State;

private:
    std::shared_ptr<State> m_state;
};
