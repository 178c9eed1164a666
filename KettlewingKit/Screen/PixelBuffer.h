#pragma once

#include "KettlewingKit/Core/RGB8.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// A still's pixels as 8-bit sRGB samples: red, green, blue, alpha (premultiplied,
// last) per pixel, top row first, each row left to right. Pixel (x, y) starts at
// byte 4 × (y × width + x). Copies share the same immutable bytes, so a still is
// held once however many views read it.
class PixelBuffer {
public:
    // How the samples of a source image lie in memory, per pixel.
    enum class Layout {
        RGBA, // red, green, blue, alpha bytes
        BGRX, // blue, green, red, unused: a 32-bit little-endian X11 image
        XRGB, // unused, red, green, blue: a 32-bit big-endian X11 image
    };

    struct Edges {
        int left = 0;
        int right = 0;
        int up = 0;
        int down = 0;
        friend bool operator==(const Edges&, const Edges&) = default;
    };

    // An empty buffer: no pixels. Only default-constructed buffers are empty.
    PixelBuffer() = default;

    // A buffer over the given RGBA bytes; nothing when the size is not positive or
    // the bytes do not hold exactly width × height × 4 samples.
    static std::optional<PixelBuffer> fromRGBA(int width, int height, std::vector<std::uint8_t> bytes);
    // A buffer copied one to one from an image's rows; unused samples read as opaque.
    // Nothing when the size is not positive or a row is shorter than the width.
    static std::optional<PixelBuffer> fromImage(const std::uint8_t* data, int width, int height,
                                                std::ptrdiff_t bytesPerLine, Layout layout);
    // The same, written into `into` (`size` bytes, held by the buffer from then on): for memory
    // the caller gets more cheaply than the general allocator hands it out. Nothing also when
    // `into` is null or too small.
    static std::optional<PixelBuffer> fromImage(const std::uint8_t* data, int width, int height,
                                                std::ptrdiff_t bytesPerLine, Layout layout,
                                                std::shared_ptr<std::uint8_t> into, std::size_t size);
    // A buffer of one colour, opaque.
    static PixelBuffer filled(int width, int height, RGB8 color);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width <= 0 || m_height <= 0; }
    // Width × height × 4 bytes; none for an empty buffer.
    std::span<const std::uint8_t> bytes() const;
    // The shared storage, for wrapping the same bytes in an image without a copy.
    std::shared_ptr<const std::uint8_t> storage() const { return m_bytes; }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // The colour at (x, y) after clamping both into the buffer, so a point outside
    // reads the nearest edge pixel. An empty buffer reads black.
    RGB8 color(int x, int y) const;
    // How many pixels within `tolerance` of the start pixel's colour lie next to it
    // in each direction, the start pixel itself not counted. Up is towards row 0.
    Edges edges(int x, int y, int tolerance) const;

private:
    PixelBuffer(int width, int height, std::shared_ptr<const std::uint8_t> bytes)
        : m_width(width), m_height(height), m_bytes(std::move(bytes))
    {
    }

    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<const std::uint8_t> m_bytes;
};
