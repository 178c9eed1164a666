/*
 * Grabs key combinations on every root window and reports each physical press once. Grabs are sent
 * as checked requests in a batch, their errors are read afterwards, and those that fully succeed
 * are kept in `m_grabs` under the caller's id. Events arrive through a socket notifier or a queued
 * read, and readEvents() drains them into handle(), which filters autorepeat with `m_held` and
 * matches presses against `m_grabs`. Any method that waits for replies has to schedule a read
 * afterwards, because xcb may have queued events meanwhile.
 */
#include "Platform/Linux/X11HotKeyGrabber.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/Linux/XcbReply.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The header names a field after a C++ keyword.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <optional>

namespace {

constexpr xcb_keysym_t numLockSym = 0xff7f;
constexpr std::uint8_t badAccess = 10;

// `modifiers`: the modifier mapping, asked for already.
std::uint16_t findNumLock(xcb_connection_t* c, xcb_get_modifier_mapping_cookie_t modifiers)
{
    xcb_keycode_t* codes = nullptr;
    if (xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c)) {
        codes = xcb_key_symbols_get_keycode(syms, numLockSym);
        xcb_key_symbols_free(syms);
    }
    if (!codes) {
        // The request is already on its way, so its answer has to be dropped explicitly or xcb
        // would keep it.
        xcb_discard_reply(c, modifiers.sequence);
        return 0;
    }
    std::uint16_t mask = 0;
    Freed<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(c, modifiers, nullptr));
    if (map) {
        const xcb_keycode_t* mods = xcb_get_modifier_mapping_keycodes(map.p);
        const int per = map->keycodes_per_modifier;
        // The mapping is eight rows of `per` keycodes, one row for each modifier bit. With `per`
        // 4, a match at index 17 is row 4, which gives the mask 1 << 4 = 0x10.
        for (int m = 0; m < 8 && !mask; ++m)
            for (int k = 0; k < per && !mask; ++k)
                for (const xcb_keycode_t* c2 = codes; *c2 != XCB_NO_SYMBOL; ++c2)
                    if (mods[m * per + k] == *c2) mask = static_cast<std::uint16_t>(1 << m);
    }
    std::free(codes);
    return mask;
}

// Without this the server sends a release before every repeated press.
bool enableDetectableRepeat(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xkb || !xkb->present) return false;
    // Both go out before either answer is read; the server takes them in order.
    const auto use = xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    const auto set =
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    Freed<xcb_xkb_use_extension_reply_t> used(xcb_xkb_use_extension_reply(c, use, nullptr));
    Freed<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(c, set, nullptr));
    // False here makes handle() fall back to pairing releases with presses by time.
    if (!used || !used->supported) return false;
    return flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
}

} // namespace

std::unique_ptr<X11HotKeyGrabber> X11HotKeyGrabber::open(const char* display)
{
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        // A failed connection is still an allocated object and has to be released.
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11HotKeyGrabber>(new X11HotKeyGrabber(c));
}

X11HotKeyGrabber::X11HotKeyGrabber(xcb_connection_t* connection) : m_connection(connection)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
        m_roots.push_back(it.data->root);
    // The set-up's questions go out together: two round trips instead of five.
    const auto modifiers = xcb_get_modifier_mapping(m_connection);
    xcb_prefetch_extension_data(m_connection, &xcb_xkb_id);
    m_numLock = findNumLock(m_connection, modifiers);
    m_detectableRepeat = enableDetectableRepeat(m_connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeyGrabber::readEvents);
    scheduleRead();
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    // Closing the connection drops its grabs on the server.
    delete m_notifier;
    // The notifier is deleted before this so that it never watches a closed descriptor.
    xcb_disconnect(m_connection);
}

// Tries to grab each modifier's keys with no other modifier, on every root. A BadAccess error
// means another client has that grab; grabs that succeed are undone at once. Returns 0 when
// nothing is asked or the mapping cannot be read.
std::uint16_t X11HotKeyGrabber::modifiersHeldAlone(std::uint16_t modifiers)
{
    if (!modifiers || m_roots.empty()) return 0;
    Freed<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.p);
    const int per = map->keycodes_per_modifier;
    struct Tried {
        std::uint16_t modifier;
        xcb_keycode_t keycode;
        std::uint32_t root;
        xcb_void_cookie_t cookie;
    };
    std::vector<Tried> tried;
    for (int m = 0; m < 8; ++m) {
        const auto bit = std::uint16_t(1 << m);
        if (!(modifiers & bit)) continue;
        for (int k = 0; k < per; ++k) {
            const xcb_keycode_t keycode = codes[m * per + k];
            // Zero marks an unused slot. In a grab request it would mean any key, so it must not
            // be sent.
            if (keycode == 0) continue;
            for (std::uint32_t root : m_roots)
                tried.push_back({bit, keycode, root,
                                 xcb_grab_key_checked(m_connection, 1, root, 0, keycode, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)});
        }
    }
    std::uint16_t held = 0;
    bool made = false;
    for (const Tried& t : tried) {
        if (Freed<xcb_generic_error_t> error(xcb_request_check(m_connection, t.cookie)); error) {
            if (error->error_code == badAccess) held |= t.modifier;
        } else {
            xcb_ungrab_key(m_connection, t.keycode, t.root, 0);
            made = true;
        }
    }
    // Waits until the trial grabs are gone, so the keys are free again for others on return.
    if (made) sync();
    scheduleRead();
    return held;
}

X11HotKeyGrabber::Result X11HotKeyGrabber::grab(std::uint32_t id, std::uint32_t keyCode,
                                                std::uint32_t modifiers)
{
    return grabAll({{id, keyCode, modifiers}}).front();
}

// Works in passes: release what the ids held, send every new grab, read every answer, then keep or
// undo each key as a whole. `results`, `grabs` and `keys` share their indexes.
std::vector<X11HotKeyGrabber::Result> X11HotKeyGrabber::grabAll(const std::vector<Key>& keys)
{
    std::vector<Result> results(keys.size(), Result::Failed);
    bool released = false;
    for (const Key& key : keys) {
        const auto it = m_grabs.find(key.id);
        if (it == m_grabs.end()) continue;
        for (const auto& [root, v] : it->second.made)
            xcb_ungrab_key(m_connection, it->second.keycode, root, v);
        m_grabs.erase(it);
        released = true;
    }
    // The old grabs have to be gone before the new ones are judged, and an id may be moving to
    // another combination.
    if (released) sync();
    if (xcb_connection_has_error(m_connection)) return results;

    struct Pending {
        std::size_t key;
        std::uint32_t root;
        std::uint16_t mods;
        xcb_void_cookie_t cookie;
    };
    std::vector<Pending> pending;
    // An entry stays empty for a key that is unmappable or already taken, and the last pass skips
    // it.
    std::vector<std::optional<Grab>> grabs(keys.size());
    // Every grab is sent before any answer is read: one round trip for all the keys.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto keycode = X11Keys::xKeycodeFromKeyCode(keys[i].keyCode);
        if (!keycode) {
            results[i] = Result::Unmappable;
            continue;
        }
        const std::uint16_t mods = X11Keys::xModifiersFromMask(keys[i].modifiers);
        // The server would let this connection take the same grab twice, silently.
        const auto same = [&](const Grab& g) { return g.keycode == *keycode && g.modifiers == mods; };
        bool taken = false;
        for (const auto& [other, g] : m_grabs)
            taken = taken || same(g);
        // Also compares with earlier keys of this batch, which are not in `m_grabs` yet. The later
        // duplicate stays Taken even if the earlier key's grab then fails.
        for (std::size_t j = 0; j < i; ++j)
            taken = taken || (grabs[j] && same(*grabs[j]));
        if (taken) {
            results[i] = Result::Taken;
            continue;
        }
        grabs[i] = Grab{*keycode, mods, {}};
        // Grabbed is provisional and is lowered by the answers below. With no root nothing is
        // sent, so no answer could lower it.
        results[i] = m_roots.empty() ? Result::Failed : Result::Grabbed;
        // A grab matches the modifier state exactly, so each lock state needs its own. Control
        // (0x04) with Caps Lock 0x02 and Num Lock 0x10 asks for 0x04, 0x06, 0x14 and 0x16; on two
        // roots that makes eight requests.
        std::vector<std::uint16_t> variants{mods, std::uint16_t(mods | X11Keys::xLock)};
        if (m_numLock) {
            variants.push_back(mods | m_numLock);
            variants.push_back(mods | m_numLock | X11Keys::xLock);
        }
        for (std::uint32_t root : m_roots)
            for (std::uint16_t v : variants)
                pending.push_back({i, root, v,
                                   xcb_grab_key_checked(m_connection, 1, root, v, *keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
    }
    for (const Pending& p : pending) {
        Result& result = results[p.key];
        if (Freed<xcb_generic_error_t> error(xcb_request_check(m_connection, p.cookie)); error) {
            // Taken wins over Failed: a BadAccess replaces an earlier Failed, while another error
            // never replaces Taken.
            if (result == Result::Grabbed || error->error_code == badAccess)
                result = error->error_code == badAccess ? Result::Taken : Result::Failed;
        } else {
            grabs[p.key]->made.emplace_back(p.root, p.mods);
        }
    }
    const bool broken = xcb_connection_has_error(m_connection);
    bool undone = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!grabs[i]) continue;
        // On a lost connection a check can come back without an error, so grabs noted as made
        // prove nothing.
        if (broken) results[i] = Result::Failed;
        // A grab that failed for any variant is undone whole.
        if (results[i] != Result::Grabbed) {
            for (const auto& [root, v] : grabs[i]->made)
                xcb_ungrab_key(m_connection, grabs[i]->keycode, root, v);
            undone = undone || !grabs[i]->made.empty();
        } else {
            m_grabs.emplace(keys[i].id, std::move(*grabs[i]));
        }
    }
    if (undone) sync();
    // Checking the replies may have pulled events off the socket into xcb's queue.
    scheduleRead();
    return results;
}

void X11HotKeyGrabber::ungrab(std::uint32_t id)
{
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end()) return;
    for (const auto& [root, v] : it->second.made)
        xcb_ungrab_key(m_connection, it->second.keycode, root, v);
    m_grabs.erase(it);
    sync();
    scheduleRead();
}

// Returns once the server has handled every request so far, so a released key is free
// for other programs when the call returns.
void X11HotKeyGrabber::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11HotKeyGrabber::scheduleRead()
{
    // Several calls before the event loop runs lead to a single read. The queued call is needed
    // because events already in xcb's queue no longer make the socket readable, so the notifier
    // would not fire for them.
    if (m_readScheduled) return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, &X11HotKeyGrabber::readEvents, Qt::QueuedConnection);
}

void X11HotKeyGrabber::readEvents()
{
    m_readScheduled = false;
    // Polls until both the queue and the socket are empty. The event is freed here, so handle()
    // must not free or keep it.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
    }
    // The descriptor of a dead connection can stay readable, and the notifier would then fire
    // without end.
    if (xcb_connection_has_error(m_connection)) m_notifier->setEnabled(false);
}

void X11HotKeyGrabber::handle(void* raw)
{
    auto* event = static_cast<xcb_generic_event_t*>(raw);
    // The top bit only marks events sent by another client; the rest is the type.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        if (!m_detectableRepeat) {
            // An autorepeat arrives as a release and a press with the same time.
            if (xcb_generic_event_t* next = xcb_poll_for_queued_event(m_connection)) {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(next);
                // A release of keycode 38 at time 5000 followed by a press of 38 at 5000 is a
                // repeat. Both are dropped and the key stays in `m_held`.
                const bool repeat = (next->response_type & 0x7f) == XCB_KEY_PRESS &&
                                    press->detail == release->detail && press->time == release->time;
                if (repeat) {
                    ++m_suppressedRepeats;
                    std::free(next);
                    return;
                }
                // Anything else is an event of its own. It has already left the queue, so the
                // release is recorded first and the event is then handled here, in order.
                m_held.erase(release->detail);
                handle(next);
                std::free(next);
                return;
            }
        }
        m_held.erase(release->detail);
        return;
    }
    if (type != XCB_KEY_PRESS) return;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // A keycode that is still in `m_held` has had no release since its last press, so this press
    // is autorepeat.
    if (!m_held.insert(press->detail).second) {
        ++m_suppressedRepeats;
        return;
    }
    // Drops the pointer button bits above 0xff and both lock bits, so the state compares with the
    // modifiers stored in the grab: 0x16 becomes 0x04 with Num Lock at 0x10.
    const std::uint16_t mods = press->state & 0xff & ~(X11Keys::xLock | m_numLock);
    for (const auto& [id, g] : m_grabs) {
        if (g.keycode == press->detail && g.modifiers == mods) {
            // The loop ends right after the callback, so the callback may grab or release keys
            // although that changes `m_grabs`.
            if (onPressed) onPressed(id);
            return;
        }
    }
}
