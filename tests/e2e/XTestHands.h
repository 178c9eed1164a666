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
