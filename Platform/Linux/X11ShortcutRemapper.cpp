#include "Platform/Linux/X11ShortcutRemapper.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/Linux/XcbReply.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace {

constexpr quint16 lockMask = XCB_MOD_MASK_LOCK;
// Shift, Control, Mod1 (Alt) and Mod4 (Super): the modifier rows a combination uses.
constexpr int modifierRows[] = {0, 2, 3, 6};

} // namespace

X11ShortcutRemapper::X11ShortcutRemapper(const char* display,
                                         std::function<std::optional<QString>()> frontApp)
    : m_display(display), m_frontAppSource(std::move(frontApp))
{
}

X11ShortcutRemapper::~X11ShortcutRemapper()
{
    stop();
    for (void* e : m_backlog)
        std::free(e);
    if (m_connection) xcb_disconnect(m_connection);
}

bool X11ShortcutRemapper::open()
{
    if (m_connection && !xcb_connection_has_error(m_connection)) return true;
    if (m_connection) {
        delete m_notifier;
        m_notifier = nullptr;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    xcb_connection_t* c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    // Raw events in a grab's mask are of XInput 2.1 and later.
    Freed<xcb_input_xi_query_version_reply_t> version{
        xinput && xinput->present
            ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
            : nullptr};
    if (!xtest || !xtest->present || !version || version->major_version < 2) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_xinputOpcode = xinput->major_opcode;
    m_keyboard = 0;
    Freed<xcb_input_xi_query_device_reply_t> devices{xcb_input_xi_query_device_reply(
        c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER), nullptr)};
    if (devices)
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.p); it.rem && !m_keyboard;
             xcb_input_xi_device_info_next(&it))
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD) m_keyboard = it.data->deviceid;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
          XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(c, m_root, 1, &raw.head);
    const uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &propertyMask);
    const char* name = "_NET_ACTIVE_WINDOW";
    Freed<xcb_intern_atom_reply_t> atom{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)};
    m_activeWindowAtom = atom ? atom->atom : 0;

    Freed<xcb_query_keymap_reply_t> keymap{xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)};
    for (int k = 8; keymap && k < 256; ++k)
        if (keymap->keys[k / 8] & (1 << (k % 8))) m_down.insert(quint8(k));
    readModifierMap();

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ShortcutRemapper::readEvents);
    return true;
}

void X11ShortcutRemapper::readModifierMap()
{
    Freed<xcb_get_modifier_mapping_reply_t> map{
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr)};
    m_numLock = 0;
    for (auto& row : m_modifierKeys)
        row.clear();
    if (!map) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.p);
    for (int m = 0; m < 8; ++m)
        for (int i = 0; i < map->keycodes_per_modifier; ++i)
            if (const quint8 k = codes[m * map->keycodes_per_modifier + i])
                m_modifierKeys[size_t(m)].push_back(k);
    // Num Lock is whichever Mod row holds keycode 77 on an evdev server.
    for (int m = 3; m < 8; ++m)
        for (quint8 k : m_modifierKeys[size_t(m)])
            if (k == 77) m_numLock = quint16(1 << m);
}

void X11ShortcutRemapper::refreshFrontApp()
{
    m_frontApp = m_frontAppSource ? m_frontAppSource() : std::nullopt;
}

QString X11ShortcutRemapper::start(const std::vector<Shortcut>& from, Decide decide)
{
    stop();
    if (!open()) return QStringLiteral("Shortcut remaps need an X11 session with XTest and XInput 2.");
    m_decide = std::move(decide);
    refreshFrontApp();
    QStringList taken;
    for (const Shortcut& s : from) {
        const auto keycode = X11Keys::xKeycodeFromKeyCode(s.keyCode);
        if (!keycode) {
            taken << s.display() + QStringLiteral(" has no key on this keyboard");
            continue;
        }
        const quint16 mods = X11Keys::xModifiersFromMask(s.modifiers);
        std::vector<std::pair<quint8, quint16>> made;
        bool refused = false;
        for (quint16 extra : {quint16(0), lockMask, m_numLock, quint16(lockMask | m_numLock)}) {
            const quint16 variant = quint16(mods | extra);
            if (std::find(made.begin(), made.end(), std::pair{*keycode, variant}) != made.end()) continue;
            xcb_generic_error_t* e = xcb_request_check(
                m_connection, xcb_grab_key_checked(m_connection, 1, m_root, variant, *keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            if (e) {
                std::free(e);
                refused = true;
                break;
            }
            made.emplace_back(*keycode, variant);
        }
        if (refused) {
            for (const auto& [k, m] : made)
                xcb_ungrab_key(m_connection, k, m_root, m);
            taken << s.display() + QStringLiteral(" is held by another program");
            continue;
        }
        m_grabs.insert(m_grabs.end(), made.begin(), made.end());
    }
    xcb_flush(m_connection);
    if (taken.isEmpty()) return {};
    return QStringLiteral("Not remapped: ") + taken.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void X11ShortcutRemapper::stop()
{
    if (!m_connection) return;
    for (const auto& [k, m] : m_grabs)
        xcb_ungrab_key(m_connection, k, m_root, m);
    m_grabs.clear();
    letGoOfKeyboard();
    // Nothing we pressed stays down once the remaps are off.
    for (const auto& [from, p] : m_pending) {
        fake(false, p.to);
        for (quint8 k : p.pressedModifiers)
            fake(false, k);
    }
    m_pending.clear();
    m_decide = nullptr;
    xcb_flush(m_connection);
}

void X11ShortcutRemapper::fake(bool press, quint8 keycode)
{
    (press ? m_fakedPresses : m_fakedReleases)[keycode]++;
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void X11ShortcutRemapper::holdKeyboard()
{
    if (m_holding || !m_keyboard) return;
    // An XInput grab, not a core one: raw events keep coming to us through it, and they are
    // how a release is told from the keys we send.
    const uint32_t raw = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    Freed<xcb_input_xi_grab_device_reply_t> r{xcb_input_xi_grab_device_reply(
        m_connection,
        xcb_input_xi_grab_device(m_connection, m_root, XCB_CURRENT_TIME, XCB_NONE, m_keyboard,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                 XCB_INPUT_GRAB_OWNER_NO_OWNER, 1, &raw),
        nullptr)};
    // Refused while another client holds the keyboard: the release then goes where it goes.
    m_holding = r && r->status == XCB_GRAB_STATUS_SUCCESS;
}

void X11ShortcutRemapper::letGoOfKeyboard()
{
    if (!m_holding) return;
    xcb_input_xi_ungrab_device(m_connection, XCB_CURRENT_TIME, m_keyboard);
    m_holding = false;
}

void X11ShortcutRemapper::readEvents()
{
    if (!m_connection) return;
    for (;;) {
        xcb_generic_event_t* e = nullptr;
        if (!m_backlog.empty()) {
            e = static_cast<xcb_generic_event_t*>(m_backlog.front());
            m_backlog.pop_front();
        } else {
            e = xcb_poll_for_event(m_connection);
        }
        if (!e) break;
        handle(e);
        std::free(e);
    }
    xcb_flush(m_connection);
}

std::set<quint8> X11ShortcutRemapper::releasedSince()
{
    // After a round trip every raw event the server made so far is queued here.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_connection))
        m_backlog.push_back(e);
    std::map<quint8, int> releases;
    for (void* item : m_backlog) {
        auto* g = static_cast<xcb_ge_generic_event_t*>(item);
        if ((g->response_type & 0x7f) == XCB_GE_GENERIC && g->extension == m_xinputOpcode &&
            g->event_type == XCB_INPUT_RAW_KEY_RELEASE)
            ++releases[quint8(static_cast<xcb_input_raw_key_press_event_t*>(item)->detail)];
    }
    std::set<quint8> out;
    for (const auto& [k, n] : releases) {
        const auto faked = m_fakedReleases.find(k);
        if (n > (faked == m_fakedReleases.end() ? 0 : faked->second)) out.insert(k);
    }
    return out;
}

void X11ShortcutRemapper::handle(void* event)
{
    auto* e = static_cast<xcb_generic_event_t*>(event);
    const quint8 type = e->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        pressed(k->detail, k->state, k->time);
    } else if (type == XCB_KEY_RELEASE) {
        // A key let go while the keyboard waited for us (a quick tap): the server hands the
        // release to us, the grab still holding it, and reports no raw release for it.
        const quint8 keycode = reinterpret_cast<xcb_key_release_event_t*>(e)->detail;
        m_down.erase(keycode);
        released(keycode);
    } else if (type == XCB_GE_GENERIC) {
        auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(e);
        if (g->extension != m_xinputOpcode) return;
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(e);
        const quint8 keycode = quint8(raw->detail);
        if (g->event_type == XCB_INPUT_RAW_KEY_PRESS) {
            if (auto it = m_fakedPresses.find(keycode); it != m_fakedPresses.end() && it->second > 0) {
                --it->second;
                return;
            }
            m_down.insert(keycode);
        } else if (g->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            if (auto it = m_fakedReleases.find(keycode); it != m_fakedReleases.end() && it->second > 0) {
                --it->second;
                return;
            }
            m_down.erase(keycode);
            released(keycode);
        }
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == m_root && p->atom == m_activeWindowAtom) refreshFrontApp();
    } else if (type == XCB_MAPPING_NOTIFY) {
        readModifierMap();
    }
}

void X11ShortcutRemapper::pressed(quint8 keycode, quint16 state, quint32 time)
{
    const quint16 plain = quint16(state & ~(lockMask | m_numLock));
    const auto keyCode = X11Keys::keyCodeFromXKeycode(keycode);
    std::optional<Shortcut> to;
    if (m_decide && keyCode) to = m_decide(*keyCode, X11Keys::maskFromXModifiers(plain), m_frontApp);
    const auto toKey = to ? X11Keys::xKeycodeFromKeyCode(to->keyCode) : std::nullopt;
    if (!toKey) {
        // Not ours to change: the focused window gets the press as it was.
        xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_KEYBOARD, time);
        xcb_flush(m_connection);
        return;
    }
    // Consumed. The grab is let go first, or the keys we send would come back to us.
    xcb_allow_events(m_connection, XCB_ALLOW_ASYNC_KEYBOARD, time);
    xcb_ungrab_keyboard(m_connection, time);
    letGoOfKeyboard();

    // The modifiers as the keys are held now (raw events), not as they were at the press.
    Pending p;
    p.to = *toKey;
    const quint16 want = X11Keys::xModifiersFromMask(to->modifiers);
    for (int row : modifierRows) {
        const quint16 bit = quint16(1 << row);
        const auto& keys = m_modifierKeys[size_t(row)];
        const bool held =
            std::any_of(keys.begin(), keys.end(), [&](quint8 k) { return m_down.count(k) != 0; });
        if (held && !(want & bit)) {
            for (quint8 k : keys)
                if (m_down.count(k)) {
                    fake(false, k);
                    p.releasedModifiers.push_back(k);
                }
        } else if (!held && (want & bit) && !keys.empty()) {
            fake(true, keys.front());
            p.pressedModifiers.push_back(keys.front());
        }
    }
    // The server takes no press of a key it has down, so when the new key is the pressed one
    // and still held it is let go first, or the new combination would only come with the key's
    // repeat. Asked after the grab is let go: a release that waited for us has been taken then.
    {
        const auto cookie = xcb_query_keymap(m_connection);
        Freed<xcb_query_keymap_reply_t> keymap{xcb_query_keymap_reply(m_connection, cookie, nullptr)};
        if (keymap && (keymap->keys[p.to / 8] & (1 << (p.to % 8)))) fake(false, p.to);
    }
    fake(true, p.to);
    if (const auto old = m_pending.find(keycode); old != m_pending.end() && old->second.to != p.to)
        fake(false, old->second.to);
    m_pending[keycode] = std::move(p);
    // Let go already (a quick tap): end it now, or nothing would.
    if (!m_down.count(keycode))
        released(keycode);
    else
        holdKeyboard();
    xcb_flush(m_connection);
}

void X11ShortcutRemapper::released(quint8 keycode)
{
    const auto it = m_pending.find(keycode);
    if (it == m_pending.end()) return;
    const Pending p = std::move(it->second);
    m_pending.erase(it);
    letGoOfKeyboard();
    // Also when it is the pressed key: our press may have reached the server after its release.
    fake(false, p.to);
    for (quint8 k : p.pressedModifiers)
        fake(false, k);
    // Only modifiers the user still holds come back; one let go meanwhile would stick.
    if (!p.releasedModifiers.empty()) {
        const std::set<quint8> gone = releasedSince();
        for (quint8 k : p.releasedModifiers)
            if (m_down.count(k) && !gone.count(k)) fake(true, k);
    }
    if (std::any_of(m_pending.begin(), m_pending.end(), [&](const auto& q) { return m_down.count(q.first); }))
        holdKeyboard();
    xcb_flush(m_connection);
}

bool X11ShortcutRemapper::send(const Shortcut& combination)
{
    const auto key = X11Keys::xKeycodeFromKeyCode(combination.keyCode);
    if (!key) return false;
    // The remaps' connection when it is open, so their bookkeeping knows these keys were ours.
    const bool shared = m_connection && !xcb_connection_has_error(m_connection);
    xcb_connection_t* c =
        shared ? m_connection : xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    auto done = [&](bool ok) {
        if (!shared && c) xcb_disconnect(c);
        return ok;
    };
    if (!c || xcb_connection_has_error(c)) return done(false);
    if (!shared) {
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xtest || !xtest->present) return done(false);
    }

    const auto mapCookie = xcb_get_modifier_mapping(c);
    const auto keymapCookie = xcb_query_keymap(c);
    Freed<xcb_get_modifier_mapping_reply_t> map{xcb_get_modifier_mapping_reply(c, mapCookie, nullptr)};
    Freed<xcb_query_keymap_reply_t> keymap{xcb_query_keymap_reply(c, keymapCookie, nullptr)};
    if (!map || !keymap) return done(false);
    auto isDown = [&](quint8 k) { return (keymap->keys[k / 8] & (1 << (k % 8))) != 0; };

    const quint16 wanted = X11Keys::xModifiersFromMask(combination.modifiers);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.p);
    std::vector<quint8> pressed, released;
    for (int row : modifierRows) {
        std::vector<quint8> rowKeys, held;
        for (int i = 0; i < map->keycodes_per_modifier; ++i)
            if (const quint8 k = codes[row * map->keycodes_per_modifier + i]) {
                rowKeys.push_back(k);
                if (isDown(k)) held.push_back(k);
            }
        if (wanted & (1 << row)) {
            if (held.empty() && !rowKeys.empty()) pressed.push_back(rowKeys.front());
        } else {
            released.insert(released.end(), held.begin(), held.end());
        }
    }

    auto press = [&](bool down, quint8 k) {
        if (shared)
            fake(down, k);
        else
            xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
    };
    for (quint8 k : released)
        press(false, k);
    for (quint8 k : pressed)
        press(true, k);
    press(true, *key);
    press(false, *key);
    for (auto k = pressed.rbegin(); k != pressed.rend(); ++k)
        press(false, *k);
    // A round trip, so the server has taken every key before a connection of our own goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return done(true);
}
