#pragma once

#include "Platform/TrayHost.h"

#include <QByteArray>

// An XEmbed tray host owns the selection _NET_SYSTEM_TRAY_S<screen> while it runs.
class X11TrayHost : public TrayHost {
public:
    // `display` empty means $DISPLAY.
    explicit X11TrayHost(QByteArray display = {}) : m_display(std::move(display)) {}
    bool present() override;
    std::shared_ptr<void> watch(std::function<void()> changed) override;

private:
    QByteArray m_display;
};
