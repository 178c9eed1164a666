#include "Platform/Linux/WaylandVirtualKeyboard.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {
// evdev codes of the left modifier keys.
constexpr uint32_t leftControl = 29, leftShift = 42, leftAlt = 56, leftMeta = 125;
constexpr uint32_t pressed = 1, released = 0;
} // namespace

struct WaylandVirtualKeyboard::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    // The mask of each modifier in the keymap sent: Control, Shift, Alt, Super.
    uint32_t controlMask = 0, shiftMask = 0, altMask = 0, superMask = 0;
    QElapsedTimer clock;

    ~State()
    {
        notifier.reset();
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    bool broken() const { return !notifier || wl_display_get_error(display) != 0; }

    // Events still come (the seat's); read as they arrive so the socket never fills.
    void dispatch()
    {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return stopReading();
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) stopReading();
    }
    void stopReading()
    {
        if (!notifier) return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }

    // A US keymap, compiled here and handed over as a sealed memory file.
    bool sendKeymap()
    {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) return false;
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        bool sent = false;
        if (text) {
            auto maskOf = [&](const char* name) {
                const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
                return i == XKB_MOD_INVALID ? 0u : 1u << i;
            };
            controlMask = maskOf(XKB_MOD_NAME_CTRL);
            shiftMask = maskOf(XKB_MOD_NAME_SHIFT);
            altMask = maskOf(XKB_MOD_NAME_ALT);
            superMask = maskOf(XKB_MOD_NAME_LOGO);
            const size_t size = std::strlen(text) + 1;
            const int fd = ::memfd_create("kettlewing-keymap", MFD_CLOEXEC);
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

namespace {
using KeyboardState = WaylandVirtualKeyboard::State;

const wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* s = static_cast<KeyboardState*>(data);
            if (!s->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
                s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!s->manager &&
                     std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
                s->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                    wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};
} // namespace

std::shared_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::connect()
{
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(nullptr);
    if (!state->display) return nullptr;
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &registryListener, state.get());
    if (wl_display_roundtrip(state->display) < 0 || !state->seat || !state->manager) return nullptr;
    state->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->manager, state->seat);
    // A compositor that refuses this client ends the connection with an error.
    if (!state->sendKeymap() || wl_display_roundtrip(state->display) < 0) return nullptr;
    state->clock.start();
    state->notifier =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(state->display), QSocketNotifier::Read);
    State* s = state.get();
    QObject::connect(s->notifier.get(), &QSocketNotifier::activated, s->notifier.get(),
                     [s] { s->dispatch(); });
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
    const auto key = X11Keys::evdevFromKeyCode(combination.keyCode);
    if (!key || s.broken()) return false;
    struct Modifier {
        quint32 flag;
        uint32_t key;
        uint32_t mask;
    };
    const Modifier modifiers[] = {{Shortcut::control, leftControl, s.controlMask},
                                  {Shortcut::shift, leftShift, s.shiftMask},
                                  {Shortcut::option, leftAlt, s.altMask},
                                  {Shortcut::command, leftMeta, s.superMask}};
    const auto time = uint32_t(s.clock.elapsed());
    uint32_t held = 0;
    for (const Modifier& m : modifiers) {
        if (!(combination.modifiers & m.flag)) continue;
        zwp_virtual_keyboard_v1_key(s.keyboard, time, m.key, pressed);
        held |= m.mask;
        zwp_virtual_keyboard_v1_modifiers(s.keyboard, held, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(s.keyboard, time, *key, pressed);
    zwp_virtual_keyboard_v1_key(s.keyboard, time, *key, released);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
        if (!(combination.modifiers & it->flag)) continue;
        zwp_virtual_keyboard_v1_key(s.keyboard, time, it->key, released);
        held &= ~it->mask;
        zwp_virtual_keyboard_v1_modifiers(s.keyboard, held, 0, 0, 0);
    }
    return wl_display_flush(s.display) >= 0;
}
