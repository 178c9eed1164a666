/*
 * Sends key input, key grabs and keyboard settings to an X server over a connection of its own.
 * Each such call ends with a round trip, through sync() or an error check, so the server has
 * handled it on return. isValid() must be true first, as the other methods use the connection
 * unchecked.
 */
#include "tests/Platform/Keys/XTestClient.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
// The XKB header names a field `explicit`, a C++ keyword, so it is renamed for this include alone.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

XTestClient::XTestClient(const std::string& display)
    : m_c(xcb_connect(display.c_str(), nullptr))
{
}

XTestClient::~XTestClient()
{
    if (m_c)
        xcb_disconnect(m_c);
}

bool XTestClient::isValid() const
{
    // xcb_connect returns an object even when it fails and keeps the error inside it.
    return m_c && !xcb_connection_has_error(m_c);
}

std::vector<std::uint32_t> XTestClient::roots() const
{
    std::vector<std::uint32_t> r;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_c)); it.rem; xcb_screen_next(&it))
        r.push_back(it.data->root);
    return r;
}

void XTestClient::press(std::uint8_t keycode)
{
    xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestClient::release(std::uint8_t keycode)
{
    xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestClient::tap(const std::vector<std::uint8_t>& keycodes)
{
    for (std::uint8_t k : keycodes)
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // {37, 54} goes down as 37, 54 and up as 54, 37, so the modifier covers the whole stroke.
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

bool XTestClient::grab(std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers)
{
    xcb_generic_error_t* e = xcb_request_check(m_c,
        xcb_grab_key_checked(m_c, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool ok = e == nullptr;
    std::free(e);
    return ok;
}

void XTestClient::ungrab(std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers)
{
    xcb_ungrab_key(m_c, keycode, root, modifiers);
    sync();
}

void XTestClient::sync()
{
    // The server handles a connection's requests in order, so this reply shows the earlier ones
    // are done.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

bool XTestClient::setRepeat(std::uint16_t delayMs, std::uint16_t intervalMs)
{
    // The server refuses XKB requests on a connection that hasn't asked for the extension.
    std::free(xcb_xkb_use_extension_reply(m_c, xcb_xkb_use_extension(m_c, 1, 0), nullptr));
    const std::uint8_t perKey[32] = {};
    // The masks select key repeat alone, so the zeroed perKey is ignored.
    xcb_generic_error_t* e = xcb_request_check(m_c,
        xcb_xkb_set_controls_checked(m_c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            XCB_XKB_BOOL_CTRL_REPEAT_KEYS, XCB_XKB_BOOL_CTRL_REPEAT_KEYS, XCB_XKB_BOOL_CTRL_REPEAT_KEYS, delayMs,
            intervalMs, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKey));
    const bool ok = e == nullptr;
    std::free(e);
    return ok;
}

bool XTestClient::lockGroup(std::uint8_t group)
{
    std::free(xcb_xkb_use_extension_reply(m_c, xcb_xkb_use_extension(m_c, 1, 0), nullptr));
    // Groups count from 0: with "us,de", 1 locks de.
    xcb_generic_error_t* e = xcb_request_check(m_c,
        xcb_xkb_latch_lock_state_checked(m_c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0));
    const bool ok = e == nullptr;
    std::free(e);
    return ok;
}
