/*
 * Converts pictures between RGB32 and three limited-range 4:2:0 planes, in integer arithmetic both
 * ways. Luma is kept per pixel, while the chroma of a block is averaged on the way in and repeated
 * over the block on the way out.
 */
#include "Platform/YuvPicture.h"

#include <algorithm>

YuvPicture YuvPicture::fromImage(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    YuvPicture p(image.size());
    // Null for an empty image and when the planes couldn't be allocated.
    if (p.isNull()) return p;
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = p.bits(0) + std::ptrdiff_t(y) * p.stride(0);
        for (int x = 0; x < w; ++x)
            out[x] = uchar(luma(qRed(row[x]), qGreen(row[x]), qBlue(row[x])));
    }
    const QSize c = p.chromaSize();
    for (int cy = 0; cy < c.height(); ++cy) {
        uchar* u = p.bits(1) + std::ptrdiff_t(cy) * p.stride(1);
        uchar* v = p.bits(2) + std::ptrdiff_t(cy) * p.stride(2);
        for (int cx = 0; cx < c.width(); ++cx) {
            int r = 0, g = 0, b = 0, n = 0;
            // At an odd right or bottom edge the block shrinks to the pixels that exist, so `n` is
            // 4, 2 or 1 and never 0.
            for (int y = 2 * cy; y < std::min(h, 2 * cy + 2); ++y)
                for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x) {
                    const QRgb px = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
                    r += qRed(px), g += qGreen(px), b += qBlue(px), ++n;
                }
            // Adding half of `n` rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            r = (r + n / 2) / n, g = (g + n / 2) / n, b = (b + n / 2) / n;
            u[cx] = uchar(blueDifference(r, g, b));
            v[cx] = uchar(redDifference(r, g, b));
        }
    }
    return p;
}

QImage YuvPicture::toImage() const
{
    if (isNull()) return {};
    QImage image(m_size, QImage::Format_RGB32);
    for (int y = 0; y < m_size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* l = bits(0) + std::ptrdiff_t(y) * stride(0);
        const uchar* u = bits(1) + std::ptrdiff_t(y / 2) * stride(1);
        const uchar* v = bits(2) + std::ptrdiff_t(y / 2) * stride(2);
        for (int x = 0; x < m_size.width(); ++x) {
            // Undoes the limited range in 8-bit fixed point: luma 16 gives 0, and luma 235 with
            // neutral chroma gives (298 × 219 + 128) >> 8 = 255. Values outside the range are why
            // the results are clamped.
            const int c = 298 * (l[x] - 16), d = u[x / 2] - 128, e = v[x / 2] - 128;
            row[x] = qRgb(std::clamp((c + 409 * e + 128) >> 8, 0, 255),
                          std::clamp((c - 100 * d - 208 * e + 128) >> 8, 0, 255),
                          std::clamp((c + 516 * d + 128) >> 8, 0, 255));
        }
    }
    return image;
}
