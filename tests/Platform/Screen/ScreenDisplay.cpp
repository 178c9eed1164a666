/*
 * Puts windows with known pixels on an X screen over a raw xcb connection. start() launches a
 * server and then goes through attach(), which opens the connection and finds the root window; the
 * window, pointer and painting calls use both, so one of the two must have succeeded first. Each
 * of those calls ends in sync(), so a capture made over another connection afterwards sees its
 * effect.
 */
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <cstdlib>
#include <xcb/shape.h>
#include <xcb/xcb.h>

ScreenDisplay::ScreenDisplay(QSize size) : m_size(size) {}

ScreenDisplay::~ScreenDisplay()
{
    // xcb_connect returns an object even when it fails, and that too must be released here.
    if (m_c) xcb_disconnect(m_c);
}

bool ScreenDisplay::start()
{
    XSession::Options options;
    options.screens = {m_size};
    m_session = std::make_unique<XSession>(options);
    if (!m_session->start()) {
        m_error = m_session->error().toUtf8();
        return false;
    }
    return attach(m_session->display());
}

bool ScreenDisplay::attach(const QByteArray& display)
{
    // Stored before connecting, so the error text can name it.
    m_display = display;
    m_c = xcb_connect(m_display.constData(), nullptr);
    if (xcb_connection_has_error(m_c)) {
        m_error = "cannot connect to " + m_display;
        return false;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    return true;
}

namespace {
quint32 pixelOf(QColor c)
{
    // Packs red, green and blue as 0xRRGGBB: (217, 153, 43) becomes 0xD9992B.
    return (quint32(c.red()) << 16) | (quint32(c.green()) << 8) | quint32(c.blue());
}
} // namespace

quint32 ScreenDisplay::colourWindow(const QRect& r, QColor colour)
{
    const xcb_window_t w = xcb_generate_id(m_c);
    // The values must follow the order of the mask bits: background first, then override-redirect,
    // where 1 keeps window managers out.
    const std::uint32_t values[] = {pixelOf(colour), 1};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_c, w);
    sync();
    return w;
}

quint32 ScreenDisplay::pictureWindow(const QRect& r, const QImage& picture)
{
    // The picture becomes the window's background, which the server paints itself.
    const QImage bgrx = picture.convertToFormat(QImage::Format_RGB32).scaled(r.size());
    const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, 24, pixmap, m_root, std::uint16_t(r.width()), std::uint16_t(r.height()));
    const xcb_gcontext_t gc = xcb_generate_id(m_c);
    xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
    // Sends at most 32 rows a request, which keeps requests small: 1280 pixels of 4 bytes make
    // 163,840 bytes. A picture 200 rows high takes seven requests, the last with 8 rows. RGB32
    // rows have no padding, so a strip is one continuous block.
    const int strip = 32;
    for (int y = 0; y < bgrx.height(); y += strip) {
        const int rows = std::min(strip, bgrx.height() - y);
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(bgrx.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, 24,
                      std::uint32_t(bgrx.bytesPerLine() * rows), bgrx.constScanLine(y));
    }
    xcb_free_gc(m_c, gc);
    const xcb_window_t w = xcb_generate_id(m_c);
    const std::uint32_t values[] = {pixmap, 1};
    // The depth must equal the pixmap's 24, or the server refuses it as background.
    xcb_create_window(m_c, 24, w, m_root, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                      std::uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    // The server keeps the pixmap alive as long as the window uses it.
    xcb_free_pixmap(m_c, pixmap);
    xcb_map_window(m_c, w);
    sync();
    return w;
}

void ScreenDisplay::shapeWindow(quint32 window, const QRect& shape)
{
    const xcb_rectangle_t rect{std::int16_t(shape.x()), std::int16_t(shape.y()), std::uint16_t(shape.width()),
                               std::uint16_t(shape.height())};
    // SET replaces an earlier shape; outside the rectangle, whatever lies below shows through.
    xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                         0, 1, &rect);
    sync();
}

void ScreenDisplay::destroyWindow(quint32 window)
{
    xcb_destroy_window(m_c, window);
    sync();
}

void ScreenDisplay::movePointer(QPoint p)
{
    xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, std::int16_t(p.x()), std::int16_t(p.y()));
    sync();
}

void ScreenDisplay::fillWindow(quint32 window, const QRect& r, QColor colour)
{
    const std::uint32_t pixel = pixelOf(colour);
    const xcb_gcontext_t gc = xcb_generate_id(m_c);
    xcb_create_gc(m_c, gc, window, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rect{std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                               std::uint16_t(r.height())};
    // This changes the window's contents, not its background.
    xcb_poly_fill_rectangle(m_c, window, gc, 1, &rect);
    xcb_free_gc(m_c, gc);
    sync();
}

void ScreenDisplay::sync()
{
    // The server answers a connection's requests in order, so this reply proves that the earlier
    // ones were handled.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}
