#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

struct xcb_connection_t;
struct xcb_expose_event_t;

namespace X11Capture {
struct Formats;
}

// A picture the X server draws itself into a host window: a source picture scaled through
// RENDER onto `kept`, and from there copied into a window of ours inside the host, which `kept`
// repaints when it is exposed and which keeps the last picture while nothing new comes. What
// the window capture's presentations share, whatever the source picture holds.
class X11Presenter {
public:
    // Null, with `error` worded, where `host` isn't a window of this display (or is its root)
    // or its colours can't be drawn. `nowhere`: an empty XFixes region our window takes as its
    // input shape (0 without XFixes), so the host has every click.
    static std::unique_ptr<X11Presenter> into(xcb_connection_t* c, const X11Capture::Formats& formats,
                                              std::uint32_t host, const QRect& area, std::uint32_t nowhere,
                                              QString* error);
    // The host may be gone, and our window with it; the server then answers with errors nobody
    // waits for.
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Moves our window to `area` of the host; true when its size changed, so the source is to be
    // aimed and drawn whole again.
    bool place(const QRect& area);
    // Makes `from` (the source's pixels) of `picture` fill `kept`: a point of `kept` reads the
    // point of the source it stands for, and the pixels between are blended.
    // `via`: another connection to the server to send it through (ours when null).
    void aim(std::uint32_t picture, const QRect& from, xcb_connection_t* via = nullptr) const;
    // Draws the part of `from` that `changed` (or all of it when `whole`) onto `kept` and into
    // our window; the part of the area drawn, empty when nothing was. Not flushed.
    QRect draw(std::uint32_t picture, const QRect& from, const QRect& changed, bool whole, bool alpha,
               xcb_connection_t* via = nullptr);
    // Repaints what an exposure of our window uncovered; false when it isn't ours.
    bool expose(const xcb_expose_event_t& e);

    QSize size() const { return m_keptSize; }
    std::uint32_t window() const { return m_out; }

private:
    X11Presenter(xcb_connection_t* c, std::uint8_t hostDepth, std::uint32_t hostFormat)
        : m_c(c), m_hostDepth(hostDepth), m_hostFormat(hostFormat)
    {
    }
    void keep(QSize size);
    void forgetKept();

    xcb_connection_t* m_c;
    std::uint8_t m_hostDepth;
    std::uint32_t m_hostFormat;
    std::uint32_t m_out = 0;
    std::uint32_t m_gc = 0;
    std::uint32_t m_kept = 0;
    std::uint32_t m_keptPicture = 0;
    QSize m_keptSize;
};
