/*
 * Builds stills from pixel buffers or images and converts between the two. `fromImage` goes
 * through `pixelsOf` into `fromPixels`, which wraps the buffer with `imageOf` so that picture and
 * buffer share storage.
 */
#include "Platform/Shot.h"

#include <cmath>
#include <limits>

namespace {
int truncated(double v)
{
    // Converting NaN or an out-of-range double to int is undefined, so these cases are settled
    // before the cast: 1600.6 gives 1600, -3 and NaN give 0.
    if (!std::isfinite(v) || v <= 0) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(v);
}
} // namespace

QSize Shot::pixelSize(QSizeF points, double scale)
{
    return QSize(truncated(points.width() * scale), truncated(points.height() * scale));
}

QImage Shot::imageOf(const PixelBuffer& pixels)
{
    if (pixels.isEmpty()) return {};
    // The image borrows the buffer's bytes and holds a reference to them until it goes.
    auto* keep = new std::shared_ptr<const std::uint8_t>(pixels.storage());
    // The bytes are passed as const, so writing to the image makes it copy them first. The cleanup
    // function frees `keep` when the last image sharing this data goes.
    return QImage(
        keep->get(), pixels.width(), pixels.height(), qsizetype(pixels.width()) * 4,
        QImage::Format_RGBA8888_Premultiplied,
        [](void* p) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(p); }, keep);
}

std::optional<PixelBuffer> Shot::pixelsOf(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    QImage rgba = image;
    // RGBX passes unconverted: its fourth byte is always 255, so it already reads as opaque RGBA.
    if (rgba.format() != QImage::Format_RGBA8888_Premultiplied && rgba.format() != QImage::Format_RGBX8888)
        rgba = rgba.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return PixelBuffer::fromImage(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(),
                                  PixelBuffer::Layout::RGBA);
}

Shot Shot::fromPixels(PixelBuffer pixels, double scale, std::optional<QRect> frame, QScreen* screen)
{
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    Shot shot;
    shot.screen = screen;
    shot.scale = scale;
    shot.image = imageOf(pixels);
    // 1367 pixels at scale 1.5 give 911 points, the fraction dropped.
    shot.frame = frame.value_or(QRect(0, 0, int(pixels.width() / scale), int(pixels.height() / scale)));
    shot.size = QSizeF(shot.frame.size());
    // Moved last, since the image and the default frame are read from `pixels` above.
    shot.pixels = std::move(pixels);
    return shot;
}

std::optional<Shot> Shot::fromImage(const QImage& image, double scale, std::optional<QRect> frame,
                                    QScreen* screen)
{
    auto pixels = pixelsOf(image);
    if (!pixels) return std::nullopt;
    return fromPixels(std::move(*pixels), scale, frame, screen);
}
