/*
 * Acts as a separate X client over its own xcb connection: it maps a small window, takes the
 * keyboard focus and reports the key presses the server delivers there. Keys can also be injected
 * through XTest on that connection, and they come back as ordinary events once the window has the
 * focus, so show() has to succeed before nextPress() can see them. Round trips to the server serve
 * both as queries and as the way to wait for earlier requests.
 */
#include "tests/e2e/KeyFixture.h"

#include <cstdlib>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

KeyFixture::KeyFixture(const std::string& display)
{
    m_c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_c)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    m_root = screen->root;
    m_window = xcb_generate_id(m_c);
    // xcb reads these values in ascending order of the mask bits, so background, override-redirect
    // and event mask must keep this order.
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // Override-redirect: placed and focused by us even under a window manager.
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 20, 20, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(m_c);
}

KeyFixture::~KeyFixture()
{
    if (m_c) xcb_disconnect(m_c);
}

bool KeyFixture::hasFocus() const
{
    auto* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    const bool focused = r && r->focus == m_window;
    std::free(r);
    return focused;
}

bool KeyFixture::show(int timeoutMs)
{
    if (xcb_connection_has_error(m_c)) return false;
    xcb_map_window(m_c, m_window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Focus can only go to a viewable window; until the map is done the request fails.
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        // Asking for the focus is a round trip that also sends the queued map and focus requests.
        if (hasFocus()) {
            // Drops the focus and map events, and any earlier key.
            drain();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::optional<KeyFixture::Press> KeyFixture::nextPress(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            const auto seen = std::chrono::steady_clock::now();
            // The top bit only marks events sent by another client, so it is masked off.
            const bool press = (e->response_type & 0x7f) == XCB_KEY_PRESS;
            const auto keycode = reinterpret_cast<xcb_key_press_event_t*>(e)->detail;
            const auto state = reinterpret_cast<xcb_key_press_event_t*>(e)->state;
            std::free(e);
            if (press) return Press{keycode, keysymOf(keycode), seen, state};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(m_c)) return std::nullopt;
        // Sleeps only once the queue is empty; the extra millisecond makes up for the truncated
        // remainder, so 3.6 ms left polls for 4.
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()) + 1);
    }
}

void KeyFixture::drain()
{
    // Events caused by earlier requests arrive before this reply, so the loop finds them queued.
    sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
        std::free(e);
}

void KeyFixture::press(std::uint8_t keycode)
{
    xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_c);
}

void KeyFixture::release(std::uint8_t keycode)
{
    xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_c);
}

void KeyFixture::sync()
{
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

std::uint32_t KeyFixture::keysymOf(std::uint8_t keycode)
{
    auto* r = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, keycode, 1), nullptr);
    // Takes the first keysym, the one without modifiers; 0 means no reply or no mapping.
    const std::uint32_t sym = r && r->length ? xcb_get_keyboard_mapping_keysyms(r)[0] : 0;
    std::free(r);
    return sym;
}

std::vector<std::uint8_t> KeyFixture::keysDown()
{
    auto* r = xcb_query_keymap_reply(m_c, xcb_query_keymap(m_c), nullptr);
    std::vector<std::uint8_t> down;
    // X keycodes start at 8, one bit each: keycode 38 is bit 6 of byte 4. Without a reply the list
    // stays empty.
    for (int k = 8; r && k < 256; ++k)
        if (r->keys[k / 8] & (1 << (k % 8))) down.push_back(std::uint8_t(k));
    std::free(r);
    return down;
}
