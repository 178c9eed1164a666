/*
 * Answers questions about the X session by asking the server, over one connection kept between
 * calls. Each public method first goes through connection(), which hands back the kept connection
 * or makes a new one, and gives a plain false when there is none. Nothing here locks, so calls on
 * one probe must not overlap.
 */
#include "Platform/Linux/X11SessionProbe.h"

#include "Platform/Linux/SessionType.h"

#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// Closes the connection when destroyed, so resetting the pointer or leaving connection() early
// releases it.
struct X11SessionProbe::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection()
    {
        if (c) xcb_disconnect(c);
    }
};

namespace {
// Looks the atom up without creating it (the 1 is only_if_exists): XCB_ATOM_NONE then means that
// no client has used the name on this server, or that the request failed.
xcb_atom_t probeAtom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// The window named by `window`'s _NET_SUPPORTING_WM_CHECK, or 0.
xcb_window_t checkWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    auto cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    // Asking about a window that is gone gives an error in place of a reply, and so ends here as
    // 0.
    if (!reply) return 0;
    xcb_window_t result = 0;
    if (reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&result, xcb_get_property_value(reply), 4);
    std::free(reply);
    return result;
}

// Asks only whether the extension is there, not for its version.
bool hasExtension(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_query_extension(c, uint16_t(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}
} // namespace

X11SessionProbe::X11SessionProbe(QByteArray display) : m_display(std::move(display)) {}

X11SessionProbe::~X11SessionProbe() = default;

// The probe keeps ownership, and the pointer holds only until the next call, which may replace a
// broken connection. A display named explicitly is tried under Wayland too.
X11SessionProbe::Connection* X11SessionProbe::connection()
{
    if (m_connection && !xcb_connection_has_error(m_connection->c)) return m_connection.get();
    m_connection.reset();
    // Under Wayland the X server reached is Xwayland, which grants none of what is probed
    // here to other clients' content.
    if (m_display.isEmpty() && SessionType::isWayland()) return nullptr;
    int screenNumber = 0;
    auto conn = std::make_unique<Connection>();
    conn->c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screenNumber);
    if (!conn->c || xcb_connection_has_error(conn->c)) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn->c));
    // The display name may choose a screen: ":0.1" sets screenNumber to 1 and takes one step. A
    // number past the last screen runs the iterator out, which counts as no connection.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    conn->root = it.data->root;
    m_connection = std::move(conn);
    return m_connection.get();
}

bool X11SessionProbe::displayReachable()
{
    Connection* conn = connection();
    if (!conn) return false;
    // A round trip, so a server that died since the last call is noticed now.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(conn->c, xcb_get_input_focus(conn->c), nullptr);
    std::free(reply);
    if (reply) return true;
    // Dropped here so that the next call connects afresh.
    m_connection.reset();
    return false;
}

bool X11SessionProbe::windowManagerPresent()
{
    Connection* conn = connection();
    if (!conn) return false;
    const xcb_atom_t check = probeAtom(conn->c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    // 0 when the root names no window. That is tested separately below, since looking up window 0
    // would fail, give 0 as well and seem to match.
    const xcb_window_t wm = checkWindow(conn->c, conn->root, check);
    // A stale property left by a window manager that quit points at a window that is gone.
    return wm != 0 && checkWindow(conn->c, wm, check) == wm;
}

bool X11SessionProbe::inputEventsAvailable()
{
    Connection* conn = connection();
    if (!conn) return false;
    return hasExtension(conn->c, "XInputExtension") || hasExtension(conn->c, "RECORD");
}
