/*
 * Plays key combinations as presses and releases on a keyboard device made over Wayland. `connect`
 * must finish its steps in order: the connection and its seat, the manager, the keyboard, then the
 * keymap, whose modifier masks `State` keeps for `send`. An object exists only once all of that
 * worked, so `send` checks just the key code and whether the connection has broken since.
 */
#include "Platform/Linux/WaylandVirtualKeyboard.h"

#include "Platform/Linux/WaylandConnection.h"
#include "Platform/Linux/X11KeyCodes.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

namespace {
using X11Keys::evdevLeftAlt, X11Keys::evdevLeftControl, X11Keys::evdevLeftMeta, X11Keys::evdevLeftShift;
// The key states as wl_keyboard numbers them.
constexpr uint32_t pressed = 1, released = 0;
} // namespace

struct WaylandVirtualKeyboard::State {
    // First, so it goes last: the proxies below are made on it.
    std::unique_ptr<WaylandConnection> connection;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    // The mask of each modifier in the keymap sent: Control, Shift, Alt, Super.
    uint32_t controlMask = 0, shiftMask = 0, altMask = 0, superMask = 0;
    // Started at the end of `connect`; its milliseconds stamp the key events.
    QElapsedTimer clock;

    ~State()
    {
        // Either is null when `connect` gave up early. The keyboard goes before the manager that
        // made it.
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
    }

    // A US keymap, compiled here and handed over in a memory file.
    bool sendKeymap()
    {
        // A failure past this point falls through to the releases at the end with `sent` still
        // false, so nothing leaks.
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) return false;
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        bool sent = false;
        if (text) {
            // Turns a modifier's index into its bit: index 2 gives 1 << 2 = 4. A modifier the
            // keymap lacks gives 0, so its key would still be pressed but add nothing to the mask.
            auto maskOf = [&](const char* name) {
                const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
                return i == XKB_MOD_INVALID ? 0u : 1u << i;
            };
            controlMask = maskOf(XKB_MOD_NAME_CTRL);
            shiftMask = maskOf(XKB_MOD_NAME_SHIFT);
            altMask = maskOf(XKB_MOD_NAME_ALT);
            superMask = maskOf(XKB_MOD_NAME_LOGO);
            // The closing null counts, both in what is written and in the size announced.
            const size_t size = std::strlen(text) + 1;
            const int fd = ::memfd_create("kettlewing-keymap", MFD_CLOEXEC);
            // A short write counts as failure, or the compositor would be told of more bytes than
            // the file holds.
            if (fd >= 0 && ::write(fd, text, size) == ssize_t(size)) {
                // The request takes a copy of the descriptor.
                zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                               uint32_t(size));
                sent = true;
            }
            if (fd >= 0) ::close(fd);
            std::free(text);
        }
        if (keymap) xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return sent;
    }
};

std::shared_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::connect()
{
    auto state = std::make_unique<State>();
    state->connection = WaylandConnection::open();
    if (!state->connection || !state->connection->seat()) return nullptr;
    state->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        state->connection->bind(zwp_virtual_keyboard_manager_v1_interface));
    if (!state->manager) return nullptr;
    state->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->manager, state->connection->seat());
    // A compositor that refuses this client ends the connection with an error.
    if (!state->sendKeymap() || !state->connection->roundtrip()) return nullptr;
    state->clock.start();
    // Events still come (the seat's): read as they arrive, so the socket never fills.
    state->connection->watch({});
    return std::shared_ptr<WaylandVirtualKeyboard>(new WaylandVirtualKeyboard(std::move(state)));
}

WaylandVirtualKeyboard::WaylandVirtualKeyboard(std::unique_ptr<State> state) : m_state(std::move(state)) {}
WaylandVirtualKeyboard::~WaylandVirtualKeyboard() = default;

QString WaylandVirtualKeyboard::start(const std::vector<Shortcut>& from, Decide decide)
{
    return ShortcutRemapper::unavailable()->start(from, std::move(decide));
}

bool WaylandVirtualKeyboard::send(const Shortcut& combination)
{
    State& s = *m_state;
    // Checked before the first request, so a key without an evdev code never leaves modifiers
    // pressed.
    const auto key = X11Keys::evdevFromKeyCode(combination.keyCode);
    if (!key || s.connection->broken()) return false;
    struct Modifier {
        quint32 flag;
        uint32_t key;
        uint32_t mask;
    };
    const Modifier modifiers[] = {{Shortcut::control, evdevLeftControl, s.controlMask},
                                  {Shortcut::shift, evdevLeftShift, s.shiftMask},
                                  {Shortcut::option, evdevLeftAlt, s.altMask},
                                  {Shortcut::command, evdevLeftMeta, s.superMask}};
    // One stamp serves the whole combination. It wraps after about 49 days, as the protocol's time
    // has 32 bits.
    const auto time = uint32_t(s.clock.elapsed());
    // The modifiers down so far, sent whole after each change. With masks of 4 for Control and 1
    // for Shift, Control+Shift+key sends 4, 5, the key's press and release, then 4 and 0.
    uint32_t held = 0;
    for (const Modifier& m : modifiers) {
        if (!(combination.modifiers & m.flag)) continue;
        zwp_virtual_keyboard_v1_key(s.keyboard, time, m.key, pressed);
        held |= m.mask;
        zwp_virtual_keyboard_v1_modifiers(s.keyboard, held, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(s.keyboard, time, *key, pressed);
    zwp_virtual_keyboard_v1_key(s.keyboard, time, *key, released);
    // Released in reverse, so the last one pressed comes up first and the mask ends at 0.
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
        if (!(combination.modifiers & it->flag)) continue;
        zwp_virtual_keyboard_v1_key(s.keyboard, time, it->key, released);
        held &= ~it->mask;
        zwp_virtual_keyboard_v1_modifiers(s.keyboard, held, 0, 0, 0);
    }
    // Pushes the buffered requests out to the compositor; success doesn't say that a window acted
    // on the keys.
    return s.connection->flush();
}
