// The SVG renderer of the picture engine module (see SvgEngine.h).
#include "Platform/Linux/SvgEngine.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace {
bool render(const char* svg, std::size_t size, unsigned char* pixels, int width, int height, int stride)
{
    // cairo needs rows laid out its own way: four bytes a pixel here, so width 100 must come with
    // stride 400. Rows with other padding are refused.
    if (stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) return false;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), gsize(size), &error);
    // Clearing also resets the pointer to null, as the render call below requires before it reuses
    // it.
    g_clear_error(&error);
    if (!handle) return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    // cairo keeps errors in the context, including a surface that couldn't be created, so one
    // check covers them.
    ok = ok && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing completes pending drawing and ends cairo's use of the caller's pixels.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return ok;
}
} // namespace

extern "C" __attribute__((visibility("default"))) SvgEngine::Render kettlewing_svg_renderer()
{
    return &render;
}
