/*
 * Lets the X server scale part of a source picture into a child window of a host, without the
 * pixels passing through this process. RENDER composites the source onto an off-screen pixmap, and
 * a plain copy takes the result to the window, so an exposure can be repaired from the pixmap
 * without the source. The pixmap has the window's size; when `place` reports a new size, the
 * source must go through `aim` again before the next `draw`, because its transform depends on that
 * size. Requests are sent unchecked, and drawing and placing leave the flush to the owner of the
 * connection.
 */
#include "Platform/Linux/X11Presenter.h"

#include "Platform/Linux/X11Capture.h"
#include "Platform/Linux/XcbReply.h"

#include <cmath>
#include <cstring>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {
// X windows are never empty.
QRect outArea(const QRect& area)
{
    // The server refuses a window with a zero side, so 300x0 at (10,20) becomes 300x1 at the same
    // corner.
    return QRect(area.topLeft(), area.size().expandedTo(QSize(1, 1)));
}
} // namespace

std::unique_ptr<X11Presenter> X11Presenter::into(xcb_connection_t* c, const X11Capture::Formats& formats,
                                                 std::uint32_t host, const QRect& area, std::uint32_t nowhere,
                                                 QString* error)
{
    // Returns a bare nullptr, so that `return fail(...)` converts to the empty unique_ptr.
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    // Still being mapped, as a window just shown is: only that it exists counts.
    auto attributes = take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, host), nullptr));
    auto geometry = take(xcb_get_geometry_reply(c, xcb_get_geometry(c, host), nullptr));
    // A root window reports itself as its own root, which is how it is told apart here. An
    // input-only window can hold no drawing.
    if (!attributes || !geometry || geometry->root == host ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
        return fail(QStringLiteral("The window to draw into isn't on this display."));
    // The pixmap takes this format and the host's depth, so the later copy into the window needs
    // no conversion.
    const auto format = formats.byVisual.find(attributes->visual);
    if (format == formats.byVisual.end())
        return fail(QStringLiteral("The window to draw into has colours that can't be drawn (depth %1).")
                        .arg(geometry->depth));
    std::unique_ptr<X11Presenter> p(new X11Presenter(c, geometry->depth, format->second));

    // Of the host's depth and visual; no background, so an exposure shows what was there until
    // `kept` is copied in; no input, so the host has every click.
    p->m_out = xcb_generate_id(c);
    const QRect at = outArea(area);
    // X reads the values in the order of their mask bits, lowest first: back pixmap, then event
    // mask.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, p->m_out, host, std::int16_t(at.x()), std::int16_t(at.y()),
                      std::uint16_t(at.width()), std::uint16_t(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    // Skipped for 0, because XFixes takes region None as "restore the default shape", which would
    // catch clicks again.
    if (nowhere) xcb_xfixes_set_window_shape_region(c, p->m_out, XCB_SHAPE_SK_INPUT, 0, 0, nowhere);
    p->m_gc = xcb_generate_id(c);
    // Otherwise the server would send an event back for each copy from the pixmap.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, p->m_gc, p->m_out, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The pixmap needs the window's id to be in use, and is made before the mapping so that the
    // first exposure has something to copy.
    p->keep(at.size());
    xcb_map_window(c, p->m_out);
    return p;
}

X11Presenter::~X11Presenter()
{
    forgetKept();
    xcb_free_gc(m_c, m_gc);
    xcb_destroy_window(m_c, m_out);
}

// The picture drawn, black until the first drawing.
void X11Presenter::keep(QSize size)
{
    // Sizes come here through `outArea`, so neither side is zero. A new pixmap's contents are
    // undefined, hence the fill.
    m_keptSize = size;
    m_kept = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, m_hostDepth, m_kept, m_out, std::uint16_t(size.width()),
                      std::uint16_t(size.height()));
    m_keptPicture = xcb_generate_id(m_c);
    xcb_render_create_picture(m_c, m_keptPicture, m_kept, m_hostFormat, 0, nullptr);
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t all{0, 0, std::uint16_t(size.width()), std::uint16_t(size.height())};
    xcb_render_fill_rectangles(m_c, XCB_RENDER_PICT_OP_SRC, m_keptPicture, black, 1, &all);
}

// The ids are zeroed so that a second call frees nothing twice and `expose` can see there is no
// pixmap.
void X11Presenter::forgetKept()
{
    if (m_keptPicture) xcb_render_free_picture(m_c, m_keptPicture);
    if (m_kept) xcb_free_pixmap(m_c, m_kept);
    m_keptPicture = 0;
    m_kept = 0;
}

bool X11Presenter::place(const QRect& area)
{
    const QRect at = outArea(area);
    // Negative positions travel as two's complement: -5 goes out as 0xFFFFFFFB and the server
    // reads -5.
    const std::uint32_t values[] = {std::uint32_t(at.x()), std::uint32_t(at.y()), std::uint32_t(at.width()),
                                    std::uint32_t(at.height())};
    xcb_configure_window(m_c, m_out,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (at.size() == m_keptSize) return false;
    forgetKept();
    keep(at.size());
    return true;
}

void X11Presenter::aim(std::uint32_t picture, const QRect& from, xcb_connection_t* via) const
{
    xcb_connection_t* c = via ? via : m_c;
    if (from.isEmpty() || m_keptSize.isEmpty()) return;
    // RENDER transforms map destination to source, so the scale is source over destination. For
    // `from` 1920x1080 at (100,50) and a kept size of 960x540 both factors are 2, and kept pixel
    // (10,10) reads source (120,70).
    const double sx = double(from.width()) / m_keptSize.width(),
                 sy = double(from.height()) / m_keptSize.height();
    // RENDER's 16.16 fixed point: 2.0 becomes 131072.
    const auto fixed = [](double v) { return xcb_render_fixed_t(std::lround(v * 65536)); };
    const xcb_render_transform_t t{fixed(sx), 0, fixed(from.x()), 0, fixed(sy), fixed(from.y()),
                                   0,         0, fixed(1)};
    xcb_render_set_picture_transform(c, picture, t);
    const char* filter = from.size() == m_keptSize ? "nearest" : "bilinear";
    xcb_render_set_picture_filter(c, picture, std::uint16_t(std::strlen(filter)), filter, 0, nullptr);
}

QRect X11Presenter::draw(std::uint32_t picture, const QRect& from, const QRect& changed, bool whole,
                         bool alpha, xcb_connection_t* via)
{
    xcb_connection_t* c = via ? via : m_c;
    if (m_keptSize.isEmpty() || from.isEmpty() || (!whole && changed.isEmpty())) return {};
    // In `kept`'s pixels, with one more each side for the blending.
    const double sx = double(m_keptSize.width()) / from.width(),
                 sy = double(m_keptSize.height()) / from.height();
    // QRect's right and bottom are the last pixel inside, hence the + 1 before scaling. At half
    // scale with `from` at the origin, a change at (101,51) of 10x10 gives left 49, top 24, right
    // 57, bottom 32: an 8x8 rectangle, rounded outwards.
    const int left = int(std::floor((changed.left() - from.left()) * sx)) - 1,
              top = int(std::floor((changed.top() - from.top()) * sy)) - 1,
              right = int(std::ceil((changed.right() + 1 - from.left()) * sx)) + 1,
              bottom = int(std::ceil((changed.bottom() + 1 - from.top()) * sy)) + 1;
    const QRect all(QPoint(0, 0), m_keptSize);
    const QRect d = whole ? all : QRect(left, top, right - left, bottom - top) & all;
    if (d.isEmpty()) return {};
    const auto x = std::int16_t(d.x()), y = std::int16_t(d.y());
    const auto w = std::uint16_t(d.width()), h = std::uint16_t(d.height());
    if (alpha) {
        // What shows through a translucent picture is black, as on a frame read.
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        const xcb_rectangle_t under{x, y, w, h};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, m_keptPicture, black, 1, &under);
    }
    // The source position is given in kept pixels too; the transform set by `aim` turns it into
    // source pixels.
    xcb_render_composite(c, alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE,
                         m_keptPicture, x, y, 0, 0, x, y, w, h);
    xcb_copy_area(c, m_kept, m_out, m_gc, x, y, x, y, w, h);
    return d;
}

bool X11Presenter::expose(const xcb_expose_event_t& e)
{
    // The pixmap and the window share an origin, so the exposed rectangle serves as source and
    // destination alike.
    if (e.window != m_out || !m_kept) return false;
    xcb_copy_area(m_c, m_kept, m_out, m_gc, std::int16_t(e.x), std::int16_t(e.y), std::int16_t(e.x),
                  std::int16_t(e.y), e.width, e.height);
    return true;
}
