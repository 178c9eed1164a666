#pragma once

#include <QByteArray>
#include <QPoint>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// A user's hands on a test's desktop: pointer and keys through XTest from a client of its own,
// each event waited for by the server before the next is sent.
class XTestHands {
public:
    explicit XTestHands(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XTestHands() { xcb_disconnect(m_c); }
    XTestHands(const XTestHands&) = delete;
    XTestHands& operator=(const XTestHands&) = delete;

    void moveTo(QPoint p) { send(XCB_MOTION_NOTIFY, 0, p.x(), p.y()); }
    void button(bool down) { send(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, 0, 0); }
    // A drag in small steps, letting the app handle each.
    void drag(QPoint from, QPoint to, int steps)
    {
        moveTo(from);
        QTest::qWait(20);
        button(true);
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            QTest::qWait(10);
        }
        button(false);
    }
    // Waits until the server has handled everything sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

protected:
    void send(std::uint8_t type, std::uint8_t detail, int x, int y)
    {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, std::int16_t(x), std::int16_t(y),
                            0);
        sync();
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
};

// Whether another client could take the keyboard of `display` now; gives it back at once.
inline bool keyboardIsFree(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool taken = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return taken;
}

// Whether X's input focus on `display` is on `window` or a window inside it: where typed keys go.
inline bool focusIsIn(const QByteArray& display, xcb_window_t window)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    bool in = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_window_t w = XCB_NONE;
        if (auto* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            w = f->focus;
            std::free(f);
        }
        while (w != XCB_NONE && w != root && w != XCB_INPUT_FOCUS_POINTER_ROOT && !in) {
            in = w == window;
            auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            w = t ? t->parent : XCB_NONE;
            std::free(t);
        }
    }
    xcb_disconnect(c);
    return in;
}
