#include "KettlewingKit/Screen/PixelBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {
bool validSize(int width, int height)
{
    return width > 0 && height > 0 &&
           std::size_t(width) * std::size_t(height) <= std::numeric_limits<std::size_t>::max() / 4;
}

// One row of 32-bit pixels to RGBA bytes, opaque; `rgb` leaves red, green and blue in the
// low three bytes of a little-endian word.
template <typename ToRGB> void swizzle(const std::uint8_t* in, std::uint8_t* out, int width, ToRGB rgb)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t v;
        std::memcpy(&v, in + std::ptrdiff_t(x) * 4, 4);
        v = rgb(v) | 0xff000000u;
        std::memcpy(out + std::ptrdiff_t(x) * 4, &v, 4);
    }
}

// The bytes of a vector, held for as long as the returned pointer or a copy of it lives.
std::shared_ptr<const std::uint8_t> held(std::vector<std::uint8_t> bytes)
{
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return std::shared_ptr<const std::uint8_t>(owner, owner->data());
}
} // namespace

std::optional<PixelBuffer> PixelBuffer::fromRGBA(int width, int height, std::vector<std::uint8_t> bytes)
{
    if (!validSize(width, height) || bytes.size() != std::size_t(width) * std::size_t(height) * 4)
        return std::nullopt;
    return PixelBuffer(width, height, held(std::move(bytes)));
}

std::optional<PixelBuffer> PixelBuffer::fromImage(const std::uint8_t* data, int width, int height,
                                                  std::ptrdiff_t bytesPerLine, Layout layout)
{
    if (!data || !validSize(width, height) || bytesPerLine < std::ptrdiff_t(width) * 4) return std::nullopt;
    // Every byte is written below: no zero fill first.
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    std::shared_ptr<std::uint8_t[]> bytes = std::make_shared_for_overwrite<std::uint8_t[]>(size);
    return fromImage(data, width, height, bytesPerLine, layout,
                     std::shared_ptr<std::uint8_t>(bytes, bytes.get()), size);
}

std::optional<PixelBuffer> PixelBuffer::fromImage(const std::uint8_t* data, int width, int height,
                                                  std::ptrdiff_t bytesPerLine, Layout layout,
                                                  std::shared_ptr<std::uint8_t> into, std::size_t size)
{
    if (!data || !into || !validSize(width, height) || bytesPerLine < std::ptrdiff_t(width) * 4 ||
        size < std::size_t(width) * std::size_t(height) * 4)
        return std::nullopt;
    std::uint8_t* out = into.get();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = data + std::ptrdiff_t(y) * bytesPerLine;
        switch (layout) {
        case Layout::RGBA:
            std::memcpy(out, in, std::size_t(width) * 4);
            out += std::size_t(width) * 4;
            break;
        case Layout::BGRX:
        case Layout::XRGB: {
            const bool bgrx = layout == Layout::BGRX;
            if constexpr (std::endian::native == std::endian::little) {
                // Whole words, which the compiler turns into vector shuffles: a byte at a time
                // cost more than the grab itself.
                if (bgrx)
                    swizzle(in, out, width, [](std::uint32_t v) {
                        return ((v >> 16) & 0xffu) | (v & 0xff00u) | ((v & 0xffu) << 16);
                    });
                else
                    swizzle(in, out, width, [](std::uint32_t v) { return v >> 8; });
                out += std::size_t(width) * 4;
            } else {
                const int r = bgrx ? 2 : 1, g = bgrx ? 1 : 2, b = bgrx ? 0 : 3;
                for (int x = 0; x < width; ++x, in += 4, out += 4) {
                    out[0] = in[r];
                    out[1] = in[g];
                    out[2] = in[b];
                    out[3] = 255;
                }
            }
            break;
        }
        }
    }
    return PixelBuffer(width, height, std::move(into));
}

PixelBuffer PixelBuffer::filled(int width, int height, RGB8 color)
{
    if (!validSize(width, height)) return {};
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = color.r;
        bytes[i + 1] = color.g;
        bytes[i + 2] = color.b;
        bytes[i + 3] = 255;
    }
    return PixelBuffer(width, height, held(std::move(bytes)));
}

std::span<const std::uint8_t> PixelBuffer::bytes() const
{
    if (!m_bytes || isEmpty()) return {};
    return {m_bytes.get(), std::size_t(m_width) * std::size_t(m_height) * 4};
}

RGB8 PixelBuffer::color(int x, int y) const
{
    if (isEmpty()) return {};
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    const std::uint8_t* p = m_bytes.get() + 4 * (std::size_t(y) * std::size_t(m_width) + std::size_t(x));
    return RGB8(p[0], p[1], p[2]);
}

PixelBuffer::Edges PixelBuffer::edges(int x, int y, int tolerance) const
{
    Edges result;
    if (isEmpty()) return result;
    const RGB8 start = color(x, y);
    // The walks step from the given coordinates, which may lie outside; every
    // pixel is compared with the start colour, so a gradient ends the walk too.
    auto walk = [&](int dx, int dy) {
        int count = 0;
        // Widened so that a start near INT_MAX cannot overflow while stepping.
        long long px = x, py = y;
        for (;;) {
            px += dx;
            py += dy;
            if (px < 0 || py < 0 || px >= m_width || py >= m_height) break;
            if (color(int(px), int(py)).distance(start) > tolerance) break;
            ++count;
        }
        return count;
    };
    result.left = walk(-1, 0);
    result.right = walk(1, 0);
    result.up = walk(0, -1);
    result.down = walk(0, 1);
    return result;
}
