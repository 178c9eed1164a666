#pragma once

#include <QImage>
#include <QRect>
#include <array>

// The pictures a screen cast's frames are copied into, part of each buffer as it comes: reused
// once nobody holds them (a fresh one a frame would be megabytes of new pages to fault in, 30
// times a second), never the last one written, which the next is compared against.
class CastPictures {
public:
    // `part` of `buffer` (its pixels), as RGB32, and the rows that differ from the last picture
    // copied (all of it when that had another size) in `changed`. Null when every picture is
    // held or `part` misses the buffer.
    const QImage* copy(const QImage& buffer, const QRect& part, QRect* changed);

private:
    std::array<QImage, 6> m_pictures;
    int m_last = -1;
};
