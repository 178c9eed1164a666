#pragma once

#include "Platform/ShortcutRemapper.h"

#include <memory>

// Types combinations into the focused window of a Wayland session through the compositor's
// virtual keyboard (zwp_virtual_keyboard_v1, which wlroots compositors such as sway offer), on a
// wl_display connection of its own. Its keymap is a US one of its own, so a key code types the
// key at that position whatever layout the user has. Remaps stay what an ordinary Wayland client
// can't do: `start` refuses them.
class WaylandVirtualKeyboard : public ShortcutRemapper {
public:
    // None when no compositor answers or it offers no virtual keyboard on a seat.
    static std::shared_ptr<WaylandVirtualKeyboard> connect();
    ~WaylandVirtualKeyboard() override;

    QString start(const std::vector<Shortcut>& from, Decide decide) override;
    void stop() override {}
    bool isRunning() const override { return false; }
    // The modifiers are this keyboard's own: keys held on the user's keyboard don't join them.
    bool send(const Shortcut& combination) override;

    struct State;

private:
    explicit WaylandVirtualKeyboard(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
