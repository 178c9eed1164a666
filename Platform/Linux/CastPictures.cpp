/*
 * Copies the wanted part of a frame into a free picture, converting to RGB32 where needed, and
 * compares each row with the last picture to find what changed. The picture written then becomes
 * the one the next call compares with.
 */
#include "Platform/Linux/CastPictures.h"

#include <cstring>

const QImage* CastPictures::copy(const QImage& buffer, const QRect& wanted, QRect* changed)
{
    const QRect part = wanted & buffer.rect();
    if (part.isEmpty()) return nullptr;
    int free = -1;
    // isDetached() is true when no other QImage shares the pixels, so a caller keeps a picture by
    // holding a QImage copy, not just the returned pointer.
    for (int i = 0; i < int(m_pictures.size()); ++i)
        if (i != m_last && (m_pictures[std::size_t(i)].isNull() || m_pictures[std::size_t(i)].isDetached())) {
            free = i;
            break;
        }
    if (free < 0) return nullptr;
    QImage& out = m_pictures[std::size_t(free)];
    if (out.size() != part.size()) out = QImage(part.size(), QImage::Format_RGB32);
    if (out.isNull()) return nullptr;
    // Without a last picture of the same size, every row counts as changed.
    const QImage* last = m_last >= 0 && m_pictures[std::size_t(m_last)].size() == part.size()
                             ? &m_pictures[std::size_t(m_last)]
                             : nullptr;
    const bool swapped =
        buffer.format() == QImage::Format_RGBX8888 || buffer.format() == QImage::Format_RGBA8888;
    const std::size_t row = std::size_t(part.width()) * 4;
    int top = -1, bottom = -1;
    for (int y = 0; y < part.height(); ++y) {
        const uchar* from = buffer.constScanLine(part.y() + y) + std::size_t(part.x()) * 4;
        uchar* to = out.scanLine(y);
        if (swapped) {
            // R, G, B, x in memory: RGB32 wants B, G, R, x.
            for (int x = 0; x < part.width(); ++x) {
                to[4 * x] = from[4 * x + 2];
                to[4 * x + 1] = from[4 * x + 1];
                to[4 * x + 2] = from[4 * x];
                to[4 * x + 3] = 0xff;
            }
        } else {
            std::memcpy(to, from, row);
        }
        if (!last || std::memcmp(to, last->constScanLine(y), row) != 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    m_last = free;
    // One band spans the first to the last differing row: if only rows 3 and 7 differ, it starts
    // at 3 and is 5 high.
    if (changed) *changed = top < 0 ? QRect() : QRect(0, top, part.width(), bottom - top + 1);
    return &out;
}
