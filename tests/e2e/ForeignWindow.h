/*
 * Opens an X connection of its own, so the server sees another client even though the object lives
 * in the test's process. The constructor creates, lowers and maps the window, fill paints over it
 * and the destructor removes it; each waits in sync, so the server has handled the requests when
 * they return. The connection lasts as long as the object, which therefore can't be copied.
 */
#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <cstdlib>
#include <xcb/xcb.h>

// Another client's window of one flat colour, painted by the server itself, unmanaged and
// stacked below every other window, as a desktop is; `fill` draws on it as an application does.
class ForeignWindow {
public:
    ForeignWindow(const QByteArray& display, QRect at, QColor colour)
        : m_c(xcb_connect(display.constData(), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        // Values must follow the order of the mask's bits, lowest first: back pixel, then
        // override-redirect.
        const uint32_t values[] = {pixel(colour), 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(at.x()), int16_t(at.y()),
                          uint16_t(at.width()), uint16_t(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const uint32_t bottom[] = {XCB_STACK_MODE_BELOW};
        // Lowered before it is mapped, so it never appears above the others.
        xcb_configure_window(m_c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, bottom);
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_window, 0, nullptr);
        xcb_map_window(m_c, m_window);
        sync();
    }
    ~ForeignWindow()
    {
        xcb_destroy_window(m_c, m_window);
        sync();
        xcb_disconnect(m_c);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    quint32 id() const { return m_window; }
    void fill(QRect part, QColor colour)
    {
        const uint32_t foreground = pixel(colour);
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t r{int16_t(part.x()), int16_t(part.y()), uint16_t(part.width()),
                                uint16_t(part.height())};
        xcb_poly_fill_rectangle(m_c, m_window, m_gc, 1, &r);
        sync();
    }

private:
    // Drops the alpha byte, so opaque red 0xFFFF0000 becomes 0xFF0000. This takes the root visual
    // to hold eight bits each of red, green and blue in that order.
    static uint32_t pixel(QColor c) { return uint32_t(c.rgb() & 0xFFFFFF); }
    // The server answers requests in order, so once this reply is in, all earlier ones have been
    // handled. The focus itself is of no interest.
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};
