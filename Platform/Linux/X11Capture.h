#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

struct xcb_connection_t;
struct xcb_screen_t;

// What the X11 capture backends share: a connection with the capture extensions agreed, the
// shared-memory segment the server writes pictures into, and reading a drawable through it.
namespace X11Capture {

// A connection with the extensions a capture needs, their versions agreed.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    // Naming a window's pixmap (0.2 or later).
    bool composite = false;
    bool damage = false;
    bool shm = false;
    // MIT-SHM 1.2: segments handed over as file descriptors.
    bool shmFd = false;
    // XFixes 2 or later: cursor pictures, regions.
    bool fixes = false;
    bool render = false;
    std::uint8_t damageEvent = 0;
    std::uint8_t fixesEvent = 0;

    explicit Connection(const QByteArray& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const;
    std::uint32_t root() const;
    // Waits until the server has handled every request so far.
    void sync() const;
};

// RENDER's picture format of each visual, and whether a format carries alpha.
struct Formats {
    std::map<std::uint32_t, std::uint32_t> byVisual;
    std::map<std::uint32_t, bool> alpha;

    explicit Formats(xcb_connection_t* c);
};

// The picture format of a drawable of `depth`: 32 bits a pixel, least significant byte first.
std::optional<QImage::Format> formatOf(xcb_connection_t* c, std::uint8_t depth);

// A System V segment the server writes into, removed as soon as both sides are attached so it
// cannot outlive us. Not `ok()` where the server can't attach it (another machine).
class SharedImage {
public:
    SharedImage(xcb_connection_t* c, std::size_t size);
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    bool ok() const { return m_seg != 0; }
    std::size_t size() const { return m_size; }
    std::uint32_t segment() const { return m_seg; }
    const std::uint8_t* data() const { return m_data; }

private:
    xcb_connection_t* m_c;
    std::size_t m_size;
    int m_id = -1;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_seg = 0;
};

// Reads `r` of a drawable into a picture of its own, through `shared` when it is big enough,
// else by a plain GetImage; null on any refusal. With `borrow`, a picture read through `shared`
// is its memory itself, valid until the segment's next read.
QImage read(xcb_connection_t* c, std::uint32_t drawable, const QRect& r, QImage::Format format,
            SharedImage* shared, bool borrow = false);
// The same into `out` when it already has `r`'s size and `format` and is held nowhere else (its
// memory is reused: no fresh pages to fault in), else into a new picture put in `out`. False,
// `out` left as it was, on any refusal.
bool readInto(QImage& out, xcb_connection_t* c, std::uint32_t drawable, const QRect& r, QImage::Format format,
              SharedImage* shared);

// The window's current picture as a pixmap of ours (the window must be redirected); 0 when
// the server refuses, with its error code in `errorCode`.
std::uint32_t namePixmap(xcb_connection_t* c, std::uint32_t window, int* errorCode = nullptr);

} // namespace X11Capture
