#pragma once

#include "KettlewingKit/Screen/PixelBuffer.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSizeF>

#include <optional>

// One display's still. `image` and `pixels` share the same bytes (RGBA, top row
// first); copying a Shot copies no pixels. A view maps its point (x, y), measured
// from the display's top-left corner, to the pixel (x × scale, y × scale).
struct Shot {
    // The display the still was taken of; null when no Qt screen stands behind it
    // (fakes, tests). `frame` places the overlay window either way.
    QPointer<QScreen> screen;
    // The display's frame on the desktop, in points.
    QRect frame;
    // Width and height are the display's size in points times `scale`, truncated.
    QImage image;
    // Pixels per point.
    double scale = 1;
    PixelBuffer pixels;
    // The frame's size in points; the overlay views are laid out at this size.
    QSizeF size;

    // A still over the given pixels; `image` wraps the same bytes. `frame` defaults
    // to the pixels' size divided by the scale, at the origin.
    static Shot fromPixels(PixelBuffer pixels, double scale, std::optional<QRect> frame = std::nullopt,
                           QScreen* screen = nullptr);
    // A still of any image; nothing when the image has no pixels.
    static std::optional<Shot> fromImage(const QImage& image, double scale,
                                         std::optional<QRect> frame = std::nullopt, QScreen* screen = nullptr);

    // An image over a buffer's bytes, without a copy; it keeps the bytes alive.
    static QImage imageOf(const PixelBuffer& pixels);
    // The pixels of any image, converted to 8-bit RGBA; nothing for an empty image.
    static std::optional<PixelBuffer> pixelsOf(const QImage& image);
    // Pixels captured for `points` at `scale`: each product with its fraction dropped.
    static QSize pixelSize(QSizeF points, double scale);
};
