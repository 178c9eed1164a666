#pragma once

#include <cstddef>

// librsvg (with cairo, pango and their own, some forty libraries) draws SVG pictures from the
// picture engine module, loaded at the first SVG: it draws them several times faster than Qt SVG.
namespace SvgEngine {
// Draws the document over the whole of `pixels` (premultiplied ARGB32 in native byte order, as
// QImage::Format_ARGB32_Premultiplied keeps them), keeping its aspect. False when it couldn't.
using Render = bool (*)(const char* svg, std::size_t size, unsigned char* pixels, int width, int height,
                        int stride);
inline constexpr const char* symbolName = "kettlewing_svg_renderer";
// The renderer of the picture engine beside the program; null when the module is missing.
Render renderer();
} // namespace SvgEngine
