#pragma once

#include <QString>
#include <memory>
#include <optional>

// The current keyboard layout, as far as shortcuts need it: what a key prints, and which
// virtual key code (the numbering Shortcut uses: 0 is A, 49 Space, 122 F1) a pressed key has.
// Main thread only.
class KeyLayout {
public:
    virtual ~KeyLayout() = default;

    // False when this session's layout cannot be read (no display, Wayland); then character()
    // is always empty, and keyCode() answers only what the fixed key table knows, if anything.
    virtual bool isAvailable() const = 0;

    // The text the key prints on the current layout and group with no modifiers held, as the
    // layout gives it (not upper-cased; Shortcut::keyName does that). Empty when the code has
    // no key on this keyboard, or the key prints nothing visible (modifiers, dead keys, control
    // characters). Read afresh on every call, so a layout switch shows in the next answer.
    virtual QString character(quint32 keyCode) const = 0;

    // The virtual key code of a pressed key, from the native scan code of its key event (on
    // X11 the keycode Qt reports as QKeyEvent::nativeScanCode). It names the physical key, the
    // same on every layout. None when the key has no virtual key code.
    virtual std::optional<quint32> keyCode(quint32 nativeScanCode) const = 0;

    // Knows no layout and no keys.
    static std::shared_ptr<KeyLayout> unavailable();
};
