/*
 * Translates between key codes, characters and keysyms with the X server's live keymap. A lookup
 * first calls session(), which connects once, then catchUp(), which drains the queued XKB events
 * so that keymap and state match the server. keyCodeForKeysym and keysymName can turn to a default
 * keymap instead, while character comes back empty without a session. These const lookups change
 * the shared session, so they must not run on two threads at once.
 */
#include "Platform/Linux/XkbKeyLayout.h"

#include "Platform/Linux/X11KeyCodes.h"

#include <xcb/xcb.h>
// The header names a field after a C++ keyword.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <cstdlib>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

struct XkbKeyLayout::Session {
    xcb_connection_t* connection = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::int32_t device = -1;
    std::uint8_t xkbEvent = 0;

    // The unref calls accept null, so a session that failed halfway through setup is released the
    // same way. The connection goes last, after the objects built from it.
    ~Session()
    {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        if (connection) xcb_disconnect(connection);
    }

    // Builds the new keymap and its state before releasing the old ones. On failure the old pair
    // stays in use, and the two members never come from different keymaps.
    bool reload()
    {
        xkb_keymap* k =
            xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        xkb_state* s = k ? xkb_x11_state_new_from_device(k, connection, device) : nullptr;
        if (!s) {
            xkb_keymap_unref(k);
            return false;
        }
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        keymap = k;
        state = s;
        return true;
    }

    bool watch()
    {
        // Group changes only: modifier presses would wake us for nothing.
        const std::uint16_t stateParts =
            XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                       XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                       XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                       XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        // The affect masks say which bits to change and the details masks which of those to switch
        // on; equal masks switch on exactly these.
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = stateParts;
        details.stateDetails = stateParts;
        const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_xkb_select_events_aux_checked(connection, static_cast<xcb_xkb_device_spec_t>(device), events,
                                              0, 0, mapParts, mapParts, &details));
        std::free(error);
        return error == nullptr;
    }

    // Applies the layout and group changes that arrived since the last answer.
    void catchUp()
    {
        bool reloadNeeded = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (event->response_type == xkbEvent) {
                // Every XKB event carries its kind in the second byte.
                const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
                if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
                    // Only noted here: however many changes are queued, one reload after the loop
                    // fetches the latest keymap. State events after this point are skipped, since
                    // the reload reads the current state from the device too.
                    reloadNeeded = true;
                } else if (kind == XCB_XKB_STATE_NOTIFY && !reloadNeeded) {
                    const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                    xkb_state_update_mask(state, s->baseMods, s->latchedMods, s->lockedMods,
                                          static_cast<std::uint16_t>(s->baseGroup),
                                          static_cast<std::uint16_t>(s->latchedGroup), s->lockedGroup);
                }
            }
            std::free(event);
        }
        if (reloadNeeded) reload();
    }
};

// Null names select xkbcommon's default layout. The context must stay declared before the keymap,
// whose initialiser uses it; either may end up null.
struct XkbKeyLayout::Fallback {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    ~Fallback()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
};

XkbKeyLayout::XkbKeyLayout(QByteArray display) : m_display(std::move(display)) {}

// Defined here because unique_ptr needs the complete Session and Fallback to delete them.
XkbKeyLayout::~XkbKeyLayout() = default;

XkbKeyLayout::Session* XkbKeyLayout::session() const
{
    if (m_opened) return m_session.get();
    // Set before the attempt, so a failed connection isn't tried again: later calls return null at
    // once.
    m_opened = true;
    auto s = std::make_unique<Session>();
    s->connection = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    // xcb reports failure through a connection in an error state, which still has to be closed;
    // dropping the Session on any early return does that.
    if (!s->connection || xcb_connection_has_error(s->connection)) return nullptr;
    std::uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(s->connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, &firstEvent, nullptr))
        return nullptr;
    s->xkbEvent = firstEvent;
    s->device = xkb_x11_get_core_keyboard_device_id(s->connection);
    s->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Events are selected before the keymap is read, so a change between the two is queued for
    // catchUp() rather than missed.
    if (s->device < 0 || !s->context || !s->watch() || !s->reload()) return nullptr;
    m_session = std::move(s);
    return m_session.get();
}

bool XkbKeyLayout::isAvailable() const
{
    return session() != nullptr;
}

QString XkbKeyLayout::character(quint32 keyCode) const
{
    Session* s = session();
    const auto x = X11Keys::xKeycodeFromKeyCode(keyCode);
    if (!s || !x) return {};
    s->catchUp();
    // Asked per key, because a key may have fewer layouts than the active one's index; invalid
    // means the keymap has no such key.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(s->state, *x);
    if (layout == XKB_LAYOUT_INVALID) return {};
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(s->keymap, *x, layout, 0, &syms) < 1) return {};
    // Dead keys, modifiers and function keys have no code point.
    const char32_t c = xkb_keysym_to_utf32(syms[0]);
    // Rejects the control ranges, such as Return (0x0d) and Delete (0x7f). Space (0x20) passes
    // here but is trimmed to an empty text below.
    if (c == 0 || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return {};
    const QString text = QString::fromUcs4(&c, 1);
    return text.trimmed().isEmpty() ? QString() : text;
}

std::optional<quint32> XkbKeyLayout::keyCode(quint32 nativeScanCode) const
{
    return X11Keys::keyCodeFromXKeycode(nativeScanCode);
}

std::optional<quint32> XkbKeyLayout::keyCodeForKeysym(quint32 keysym) const
{
    xkb_keymap* keymap = nullptr;
    xkb_layout_index_t layout = 0;
    if (Session* s = session()) {
        s->catchUp();
        keymap = s->keymap;
        layout = xkb_state_serialize_layout(s->state, XKB_STATE_LAYOUT_EFFECTIVE);
    } else {
        if (!m_fallback) m_fallback = std::make_unique<Fallback>();
        keymap = m_fallback->keymap;
    }
    if (!keymap) return std::nullopt;
    // A capital is looked up as its small letter: A (0x41) becomes a (0x61), which matches
    // unshifted instead of needing Shift.
    const xkb_keysym_t wanted = xkb_keysym_to_lower(keysym);
    // Levels form the outer loop, so a key typing the keysym unshifted wins over one needing
    // Shift, wherever they stand in the table.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (const X11Keys::KeyPair& k : X11Keys::table()) {
            // X keycodes are evdev codes plus 8: evdev 30 is X keycode 38.
            const xkb_keycode_t x = k.evdev + 8;
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, x);
            if (layouts == 0) continue;
            const xkb_keysym_t* syms = nullptr;
            // A key without the active layout uses its first: with layout 2 active and one layout
            // on the key, 2 < 1 fails and 0 is taken. A missing level yields no keysyms.
            const int n =
                xkb_keymap_key_get_syms_by_level(keymap, x, layout < layouts ? layout : 0, level, &syms);
            for (int i = 0; i < n; ++i)
                if (syms[i] == wanted || syms[i] == keysym) return k.keyCode;
        }
    }
    return std::nullopt;
}

QString XkbKeyLayout::keysymName(quint32 keyCode) const
{
    const auto x = X11Keys::xKeycodeFromKeyCode(keyCode);
    if (!x) return {};
    // Returns empty for a missing keymap, key or keysym, so one test below decides whether the
    // fallback is needed.
    const auto nameIn = [&](xkb_keymap* keymap, xkb_layout_index_t layout) -> QString {
        const xkb_keysym_t* syms = nullptr;
        if (!keymap || layout == XKB_LAYOUT_INVALID ||
            xkb_keymap_key_get_syms_by_level(keymap, *x, layout, 0, &syms) < 1 || syms[0] == XKB_KEY_NoSymbol)
            return {};
        char name[64];
        if (xkb_keysym_get_name(syms[0], name, sizeof name) <= 0) return {};
        return QString::fromLatin1(name);
    };
    if (Session* s = session()) {
        s->catchUp();
        const QString name = nameIn(s->keymap, xkb_state_key_get_layout(s->state, *x));
        if (!name.isEmpty()) return name;
    }
    // No display, or a keymap without that key: one a virtual keyboard (an on-screen one, a
    // typing tool) left on Xwayland holds only the keys it types.
    if (!m_fallback) m_fallback = std::make_unique<Fallback>();
    return nameIn(m_fallback->keymap, 0);
}
