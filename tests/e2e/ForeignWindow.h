#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <cstdlib>
#include <xcb/xcb.h>

// Another client's window of one flat colour, painted by the server itself, unmanaged and
// stacked below every other window, as a desktop is.
class ForeignWindow {
public:
    ForeignWindow(const QByteArray& display, QRect at, QColor colour)
        : m_c(xcb_connect(display.constData(), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = {uint32_t(colour.rgb() & 0xFFFFFF), 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(at.x()), int16_t(at.y()),
                          uint16_t(at.width()), uint16_t(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const uint32_t bottom[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(m_c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, bottom);
        xcb_map_window(m_c, m_window);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~ForeignWindow()
    {
        xcb_destroy_window(m_c, m_window);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window;
};
