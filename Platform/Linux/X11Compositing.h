#pragma once

#include "Platform/Compositing.h"

#include <QByteArray>

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
class X11Compositing : public Compositing {
public:
    // `display` empty means $DISPLAY.
    explicit X11Compositing(QByteArray display = {}) : m_display(std::move(display)) {}
    bool active() override;
    // Through XFixes, as X11ManagerSelection watches; nothing is polled.
    std::shared_ptr<void> watch(std::function<void()> changed) override;
    // In a Wayland session, through Xwayland.
    bool nested() const override;

private:
    QByteArray m_display;
};
