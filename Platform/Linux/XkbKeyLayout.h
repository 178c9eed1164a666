#pragma once

#include "Platform/KeyLayout.h"

#include <QByteArray>

// Key characters from the X server's current keymap through xkbcommon. The display is
// opened on first use; layout and group changes arrive as XKB events on that connection
// and are applied before each answer.
class XkbKeyLayout : public KeyLayout {
public:
    // An empty display name means $DISPLAY.
    explicit XkbKeyLayout(QByteArray display = {});
    ~XkbKeyLayout() override;
    XkbKeyLayout(const XkbKeyLayout&) = delete;
    XkbKeyLayout& operator=(const XkbKeyLayout&) = delete;

    bool isAvailable() const override;
    QString character(quint32 keyCode) const override;
    std::optional<quint32> keyCode(quint32 nativeScanCode) const override;

    // The virtual key code of the key that types `keysym` on the current layout, unshifted
    // first, then shifted. Without a display, the keyboard database's default layout answers.
    std::optional<quint32> keyCodeForKeysym(quint32 keysym) const;
    // The xkbcommon name of the keysym the key types unshifted on the current layout ("c",
    // "F1", "Return", "odiaeresis"), as desktops write key bindings; empty when it types none.
    // Without a display, or where the current keymap has no such key, the keyboard database's
    // default layout answers.
    QString keysymName(quint32 keyCode) const;

private:
    struct Session;
    Session* session() const;

    QByteArray m_display;
    mutable std::unique_ptr<Session> m_session;
    mutable bool m_opened = false;
    struct Fallback;
    mutable std::unique_ptr<Fallback> m_fallback;
};
