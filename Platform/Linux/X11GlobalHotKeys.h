#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QByteArray>

class X11HotKeyGrabber;

// Global hot keys as X11 key grabs. The display is opened on first use, so the backend
// can be installed before anything asks for a key.
class X11GlobalHotKeys : public GlobalHotKeys {
public:
    // An empty display name means $DISPLAY.
    explicit X11GlobalHotKeys(QByteArray display = {});
    ~X11GlobalHotKeys() override;

    bool isAvailable() const override;
    bool registerKey(quint32 id, const Shortcut& shortcut) override;
    std::vector<bool> registerKeys(const std::vector<std::pair<quint32, Shortcut>>& keys) override;
    quint32 modifiersHeldElsewhere(quint32 modifiers) override;
    void unregisterKey(quint32 id) override;
    void setPressHandler(PressHandler handler) override;

private:
    X11HotKeyGrabber* grabber() const;

    QByteArray m_display;
    mutable std::unique_ptr<X11HotKeyGrabber> m_grabber;
    mutable bool m_opened = false;
    PressHandler m_handler;
};
