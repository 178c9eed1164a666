#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstdlib>
#include <memory>

// A picture as movies hold it: 8-bit luma at full size, then the two chroma planes (U, V) at half
// width and height, rounded up (4:2:0), in limited range with the BT.601 colours swscale uses
// unless told otherwise. Copies share the pixels; a picture from a movie reader is the
// decoder's own and only read.
class YuvPicture {
public:
    YuvPicture() = default;

    // Fresh planes, their pixels unset.
    explicit YuvPicture(QSize size) : m_size(size)
    {
        if (size.isEmpty()) return;
        const QSize c = chromaSize();
        // Rows start on 64 bytes, as the encoder's and the blend's vector loads like.
        const int luma = (size.width() + 63) / 64 * 64;
        const int chroma = (c.width() + 63) / 64 * 64;
        const std::size_t lumaBytes = std::size_t(luma) * size.height();
        const std::size_t chromaBytes = std::size_t(chroma) * c.height();
        void* block = std::aligned_alloc(64, lumaBytes + 2 * chromaBytes + 64);
        if (!block) {
            m_size = {};
            return;
        }
        m_owner = std::shared_ptr<void>(block, std::free);
        auto* bytes = static_cast<uchar*>(block);
        m_planes = {bytes, bytes + lumaBytes, bytes + lumaBytes + chromaBytes};
        m_strides = {luma, chroma, chroma};
    }

    // Planes that stay `owner`'s, kept alive while a copy of this picture lives.
    YuvPicture(QSize size, std::array<uchar*, 3> planes, std::array<int, 3> strides,
               std::shared_ptr<void> owner)
        : m_size(size), m_planes(planes), m_strides(strides), m_owner(std::move(owner))
    {
    }

    bool isNull() const { return !m_owner; }
    QSize size() const { return m_size; }
    QSize chromaSize() const { return {(m_size.width() + 1) / 2, (m_size.height() + 1) / 2}; }
    // 0: Y, 1: U, 2: V.
    uchar* bits(int plane) const { return m_planes[plane]; }
    int stride(int plane) const { return m_strides[plane]; }
    const std::shared_ptr<void>& owner() const { return m_owner; }
    // No other copy shares the pixels: writing them is safe.
    bool isDetached() const { return m_owner.use_count() == 1; }

    // The colours of a movie's picture, as integers the way swscale rounds them.
    static int luma(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
    static int blueDifference(int r, int g, int b) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
    static int redDifference(int r, int g, int b) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

    // Each 2 × 2 block's chroma from its colours averaged; alpha is dropped.
    static YuvPicture fromImage(const QImage& image);
    // RGB32; every pixel takes its block's chroma.
    QImage toImage() const;

private:
    QSize m_size;
    std::array<uchar*, 3> m_planes{};
    std::array<int, 3> m_strides{};
    std::shared_ptr<void> m_owner;
};
