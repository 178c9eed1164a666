/*
 * Films an area of an X screen without this process's own windows, by putting the picture together
 * on the server instead of copying the screen. start() prepares a Stream on the caller's thread,
 * then gives it a thread where run() waits for change notices and paces compose(). compose()
 * paints the background and the other processes' windows on an offscreen canvas, reads it into a
 * QImage, adds the pointer and calls the listener on that same thread. Releasing the returned
 * handle sets a flag, wakes the thread and joins it, unless the release came from inside the
 * listener.
 */
#include "Platform/Linux/X11ScreenStream.h"

#include "Platform/Linux/X11Capture.h"
#include "Platform/Linux/XcbReply.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace {

// Waits for the server's answer. The 0 (only_if_exists) makes the server create a name it doesn't
// know yet, so XCB_NONE comes back only when the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto reply = take(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

using X11Capture::Formats;

} // namespace

// After prepare() the X connection is used by the stream's thread alone. The handle's deleter
// touches only the stop flag, the wake descriptor, the thread and keepAlive.
struct X11ScreenStream::Stream {
    // Declared first and so destroyed last: `formats` and `shared` are built on this connection
    // and have to go before it.
    X11Capture::Connection conn;
    QRect area;
    int intervalMs = 33;
    Listener listener;
    // Shared with the X11ScreenStream that started this stream, so the count goes on across its
    // streams and neither side depends on the other's lifetime.
    std::shared_ptr<std::atomic<quint64>> composed;

    // An eventfd that stop() writes to, to get the thread out of poll(). It stays -1 when
    // prepare() fails early, which the destructor checks for.
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // Set when the handle goes from inside a listener: the thread then outlives it.
    std::mutex keepMutex;
    // A reference of the stream to itself, set by the handle's deleter. The thread's function
    // moves it out at its end, without which the stream would never be freed.
    std::shared_ptr<Stream> keepAlive;

    xcb_pixmap_t canvas = 0;
    xcb_render_picture_t canvasPicture = 0;
    xcb_render_pictformat_t rootFormat = 0;
    xcb_gcontext_t gc = 0;
    xcb_damage_damage_t damage = 0;
    // Stays 0 when XInput 2 can't be had; run() then takes no generic event for pointer motion.
    std::uint8_t xinputOpcode = 0;
    xcb_atom_t pidAtom = XCB_NONE;
    xcb_atom_t wallpaperAtom = XCB_NONE;
    std::unique_ptr<Formats> formats;
    std::unique_ptr<X11Capture::SharedImage> shared;
    // The frames handed to the listener, reused once it lets them go.
    std::array<QImage, 10> pictures;

    // What ours() found for a top-level window, and when in steadySeconds() time. A yes is kept as
    // long as the window is listed, a no for one second.
    struct Verdict {
        bool ours = false;
        double checked = 0;
    };
    std::map<xcb_window_t, Verdict> verdicts;

    explicit Stream(const QByteArray& display) : conn(display) {}
    ~Stream()
    {
        if (wake >= 0) ::close(wake);
    }

    // Returns an empty string on success, else the message for the user. Runs before the thread
    // exists, so start() can report a failure straight to its caller.
    QString prepare()
    {
        xcb_connection_t* c = conn.c;
        if (!conn.ok()) return QStringLiteral("Can't reach the X display.");
        if (!conn.composite)
            return QStringLiteral("This X server can't film the screen without this app's windows (it has no "
                                  "Composite extension).");
        if (!conn.render || !conn.damage || !conn.fixes)
            return QStringLiteral(
                "This X server can't film the screen (it lacks the RENDER, DAMAGE or XFIXES extension).");
        const xcb_screen_t* screen = conn.screen;
        if (formatOf(screen->root_depth) != QImage::Format_RGB32)
            return QStringLiteral("The screen's colour depth (%1) can't be filmed.").arg(screen->root_depth);
        // Cuts the area to the screen: 1920 wide from x 1000 on a screen of 1920 leaves 920.
        // Canvas, shared image and frames all take their size from the result.
        area &= QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        if (area.isEmpty()) return QStringLiteral("That display isn't part of this X screen.");
        formats = std::make_unique<Formats>(c);
        const auto found = formats->byVisual.find(screen->root_visual);
        if (found == formats->byVisual.end())
            return QStringLiteral("The screen's colours can't be composed.");
        rootFormat = found->second;

        const xcb_window_t root = screen->root;
        // Automatic redirection gives the windows offscreen storage, which compose() needs to read
        // a window that others cover, while the server still paints them on the screen. The
        // checked form waits for the verdict, so a refusal is reported here.
        if (auto* error = xcb_request_check(
                c, xcb_composite_redirect_subwindows_checked(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
            const int code = error->error_code;
            std::free(error);
            return QStringLiteral("The X server refused to let the screen be filmed (error %1).").arg(code);
        }
        canvas = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, canvas, root, std::uint16_t(area.width()),
                          std::uint16_t(area.height()));
        canvasPicture = xcb_generate_id(c);
        xcb_render_create_picture(c, canvasPicture, canvas, rootFormat, 0, nullptr);
        gc = xcb_generate_id(c);
        // Without this, copies from the root in compose() would answer with exposure events,
        // waking run() for nothing.
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, gc, canvas, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        damage = xcb_generate_id(c);
        // Non-empty level sends one notice when the damage goes from none to some, then stays
        // quiet until compose() subtracts it. A busy screen thus costs one event a frame, not one
        // per drawing.
        xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_xfixes_select_cursor_input(c, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        const auto* xinput = xcb_get_extension_data(c, &xcb_input_id);
        if (xinput && xinput->present) {
            auto v = take(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
            if (v && v->major_version >= 2) {
                // Raw motion: the pointer moving over a still screen is a change to film.
                xinputOpcode = xinput->major_opcode;
                struct {
                    xcb_input_event_mask_t head;
                    std::uint32_t mask;
                } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
                // Raw events can be selected on a root window only, and arrive whichever window
                // the pointer is over.
                xcb_input_xi_select_events(c, root, 1, &raw.head);
            }
        }
        pidAtom = atom(c, "_NET_WM_PID");
        wallpaperAtom = atom(c, "_XROOTPMAP_ID");
        if (conn.shm)
            shared =
                std::make_unique<X11Capture::SharedImage>(c, std::size_t(area.width()) * area.height() * 4);
        conn.sync();
        if (xcb_connection_has_error(c)) return QStringLiteral("The connection to the X display was lost.");
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return QStringLiteral("The screen can't be filmed: no event descriptor.");
        return {};
    }

    std::optional<QImage::Format> formatOf(std::uint8_t depth) const
    {
        return X11Capture::formatOf(conn.c, depth);
    }

    // Drains the events, composes if something changed and the interval has passed, else sleeps
    // until an event, the frame's due time or stop().
    void run()
    {
        xcb_connection_t* c = conn.c;
        // Starting dirty, with a last frame far in the past, gets the first picture out at once
        // even if the screen is still.
        bool dirty = true;
        double last = -1e9;
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                // The top bit only marks events sent by another client, so it is masked off before
                // comparing.
                const std::uint8_t type = e->response_type & 0x7f;
                if (type == conn.damageEvent + XCB_DAMAGE_NOTIFY ||
                    type == conn.fixesEvent + XCB_XFIXES_CURSOR_NOTIFY)
                    dirty = true;
                else if (type == XCB_GE_GENERIC && xinputOpcode &&
                         reinterpret_cast<xcb_ge_generic_event_t*>(e)->extension == xinputOpcode)
                    dirty = true;
                // Errors (windows gone between listing and reading them) need nothing.
                std::free(e);
            }
            // Looked at before the connection's state, so that a stream being stopped doesn't also
            // report a lost connection.
            if (stopping) return;
            if (xcb_connection_has_error(c)) {
                if (listener.stopped)
                    listener.stopped(QStringLiteral("The connection to the X display was lost."));
                return;
            }
            int timeout = -1;
            if (dirty) {
                const double since = (ScreenStream::steadySeconds() - last) * 1000.0;
                if (since >= intervalMs) {
                    last = ScreenStream::steadySeconds();
                    dirty = false;
                    compose();
                    // Goes back to draining instead of on to poll(): waiting for replies in
                    // compose() can pull events into xcb's own queue, where the socket no longer
                    // shows them.
                    continue;
                }
                // At 33 ms with 12.4 ms gone this waits 20 ms. With under a millisecond left the
                // cast gives 0, and the minimum of 1 keeps the loop from spinning.
                timeout = std::max(1, int(intervalMs - since));
            }
            xcb_flush(c);
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                std::uint64_t value = 0;
                // Reading resets the eventfd's counter; left unread, it would make the next poll()
                // return immediately.
                [[maybe_unused]] const auto n = ::read(wake, &value, sizeof value);
            }
        }
    }

    // Whether a top-level window, or a window inside it (a window manager's frame holds the
    // application's window), belongs to this process. Others are looked at again after a
    // second: a frame may get its client after we first saw it.
    bool ours(xcb_window_t top, double now)
    {
        auto it = verdicts.find(top);
        if (it != verdicts.end() && (it->second.ours || now - it->second.checked < 1.0))
            return it->second.ours;
        xcb_connection_t* c = conn.c;
        const std::uint32_t pid = std::uint32_t(::getpid());
        bool found = false;
        std::vector<xcb_window_t> level{top};
        // Looks at three levels: the window, its children and their children. The requests of a
        // level are all sent before the first reply is awaited, so a level costs about one round
        // trip however many windows it has.
        for (int depth = 0; depth < 3 && !level.empty() && !found; ++depth) {
            std::vector<xcb_get_property_cookie_t> props;
            std::vector<xcb_query_tree_cookie_t> trees;
            for (xcb_window_t w : level) {
                props.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
                trees.push_back(xcb_query_tree(c, w));
            }
            std::vector<xcb_window_t> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                auto prop = take(xcb_get_property_reply(c, props[i], nullptr));
                if (prop && prop->format == 32 && xcb_get_property_value_length(prop.get()) >= 4 &&
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(prop.get())) == pid)
                    found = true;
                // Collected even after a match, since replies nobody fetches would pile up in the
                // connection.
                auto tree = take(xcb_query_tree_reply(c, trees[i], nullptr));
                if (tree) {
                    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
                    next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
                }
            }
            level = std::move(next);
        }
        verdicts[top] = {found, now};
        return found;
    }

    // Paints the canvas from the bottom up and delivers one frame. Canvas coordinates are the
    // screen's less the area's top left corner.
    void compose()
    {
        xcb_connection_t* c = conn.c;
        const double at = ScreenStream::steadySeconds();
        const xcb_window_t root = conn.root();
        // What changes from here on comes as a new notice.
        xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);

        // The root's own picture first: the desktop's wallpaper where one is published (it
        // shows under our windows too), else what the root shows between the windows.
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        const xcb_rectangle_t all{0, 0, std::uint16_t(area.width()), std::uint16_t(area.height())};
        // The canvas still holds the previous frame. Black is what remains where neither the
        // wallpaper nor the root's copy paints, as under our windows when no wallpaper is
        // published.
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvasPicture, black, 1, &all);
        auto wallpaper = take(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, wallpaperAtom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        xcb_pixmap_t wallpaperPixmap = XCB_NONE;
        if (wallpaper && wallpaper->format == 32 && xcb_get_property_value_length(wallpaper.get()) >= 4)
            wallpaperPixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(wallpaper.get()));
        if (wallpaperPixmap != XCB_NONE) {
            const xcb_render_picture_t picture = xcb_generate_id(c);
            // Tiles a wallpaper pixmap smaller than the screen.
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            xcb_render_create_picture(c, picture, wallpaperPixmap, rootFormat, XCB_RENDER_CP_REPEAT, &repeat);
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE, canvasPicture,
                                 std::int16_t(area.x()), std::int16_t(area.y()), 0, 0, 0, 0,
                                 std::uint16_t(area.width()), std::uint16_t(area.height()));
            // Frees only the picture made here; the pixmap belongs to the client that published
            // it.
            xcb_render_free_picture(c, picture);
        } else {
            // Clipped by the root's children: only what lies between the windows.
            xcb_copy_area(c, root, canvas, gc, std::int16_t(area.x()), std::int16_t(area.y()), 0, 0,
                          std::uint16_t(area.width()), std::uint16_t(area.height()));
        }

        // Then every other process's window, bottom to top.
        auto tree = take(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        const std::vector<xcb_window_t> windows(kids, kids + xcb_query_tree_children_length(tree.get()));
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        for (xcb_window_t w : windows) {
            attributeCookies.push_back(xcb_get_window_attributes(c, w));
            geometryCookies.push_back(xcb_get_geometry(c, w));
        }
        // Forgets windows that are gone. The server may give their ids to new windows, which must
        // not inherit an old verdict.
        for (auto it = verdicts.begin(); it != verdicts.end();)
            it = std::find(windows.begin(), windows.end(), it->first) == windows.end() ? verdicts.erase(it)
                                                                                       : std::next(it);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            auto attributes = take(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
            auto geometry = take(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            // X gives the position of the border's outer corner but the size without the border,
            // while the named pixmap includes it: 800 wide with a border of 2 is 804.
            const int border = geometry->border_width;
            const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border,
                              geometry->height + 2 * border);
            // The overlap is tested first because ours() may need round trips to the server.
            if (!outer.intersects(area) || ours(windows[i], at)) continue;
            const auto format = formats->byVisual.find(attributes->visual);
            if (format == formats->byVisual.end()) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            // Named anew for each frame, because a window gets new storage when it is resized or
            // mapped again and an older name would keep showing the old contents.
            xcb_composite_name_window_pixmap(c, windows[i], pixmap);
            const xcb_render_picture_t picture = xcb_generate_id(c);
            xcb_render_create_picture(c, picture, pixmap, format->second, 0, nullptr);
            const bool alpha = formats->alpha[format->second];
            // Windows with an alpha channel are blended over what lies below, others simply
            // replace it. With the area starting at x 1920, a window at 1900 lands at -20 and the
            // server clips the rest.
            xcb_render_composite(c, alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture,
                                 XCB_NONE, canvasPicture, 0, 0, 0, 0, std::int16_t(outer.x() - area.x()),
                                 std::int16_t(outer.y() - area.y()), std::uint16_t(outer.width()),
                                 std::uint16_t(outer.height()));
            xcb_render_free_picture(c, picture);
            xcb_free_pixmap(c, pixmap);
        }

        // A picture the listener no longer holds is filled again: a fresh one a frame would be
        // megabytes of new pages to fault in, 30 times a second.
        QImage* frame = &pictures.front();
        // QImage shares its data by reference count: detached means that only this array still
        // refers to it. A null image never counts as detached, hence the separate test. If the
        // listener holds all ten, the first is taken.
        for (QImage& p : pictures)
            if (p.isNull() || p.isDetached()) {
                frame = &p;
                break;
            }
        if (!X11Capture::readInto(*frame, c, canvas, QRect(QPoint(0, 0), area.size()), QImage::Format_RGB32,
                                  shared.get()))
            return;
        drawPointer(*frame);
        // Counts pictures read back, also one that is then withheld because the stream is
        // stopping.
        ++*composed;
        if (listener.frame && !stopping) listener.frame(*frame, at);
    }

    // The pointer isn't part of any window's contents, so it is painted on after the canvas has
    // been read.
    void drawPointer(QImage& frame)
    {
        xcb_connection_t* c = conn.c;
        auto cursor = take(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!cursor || cursor->width == 0 || cursor->height == 0) return;
        // Wraps the reply's pixels without copying them, so `cursor` has to outlive `picture`.
        const QImage picture(
            reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
            cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
        // The hotspot, not the image's corner, sits at the pointer's position: x 2000 with a
        // hotspot of 4 in an area from 1920 draws at 76.
        const QPoint at(cursor->x - cursor->xhot - area.x(), cursor->y - cursor->yhot - area.y());
        if (!QRect(at, picture.size()).intersects(frame.rect())) return;
        QPainter painter(&frame);
        painter.drawImage(at, picture);
    }

    // The flag is set before the write, so the woken thread finds it. If the thread isn't in
    // poll() yet, the descriptor stays readable and the next poll() returns at once.
    void stop()
    {
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }
};

X11ScreenStream::X11ScreenStream(QByteArray display)
    : m_display(std::move(display)), m_composed(std::make_shared<std::atomic<quint64>>(0))
{
}

quint64 X11ScreenStream::framesComposed() const
{
    return *m_composed;
}

// Returns null, with the reason in `error` if given, when the stream can't be prepared. Otherwise
// the stream runs until the last copy of the handle goes.
std::shared_ptr<void> X11ScreenStream::start(const QRect& area, int maxFps, Listener listener, QString* error)
{
    auto s = std::make_shared<Stream>(m_display);
    s->area = area;
    // The clamp rules out a division by zero, and whole milliseconds round the interval down: 30
    // gives 33 ms, 60 gives 16, 240 gives 4.
    s->intervalMs = 1000 / std::clamp(maxFps, 1, 240);
    s->listener = std::move(listener);
    s->composed = m_composed;
    if (const QString why = s->prepare(); !why.isEmpty()) {
        if (error) *error = why;
        return {};
    }
    // The thread gets a plain pointer; the handle's deleter holds the owning reference and joins
    // before letting go of it.
    Stream* raw = s.get();
    s->thread = std::thread([raw] {
        raw->run();
        // When the handle went from inside a listener, the stream ends here, on its own thread.
        std::shared_ptr<Stream> keep;
        // `keep` is declared before the lock, so the mutex is released before `keep` can destroy
        // the Stream that contains it.
        std::lock_guard lock(raw->keepMutex);
        keep = std::move(raw->keepAlive);
    });
    // The int is only something for the shared_ptr to point at; the work is in the deleter.
    return std::shared_ptr<void>(new int(0), [s](int* p) mutable {
        delete p;
        s->stop();
        // A thread can't join itself, so a release from inside the listener detaches it and leaves
        // the stream to free itself.
        if (s->thread.get_id() == std::this_thread::get_id()) {
            std::lock_guard lock(s->keepMutex);
            s->keepAlive = s;
            s->thread.detach();
            return;
        }
        // Once this returns the listener isn't called again. It waits for a call in progress, so
        // whoever releases the handle must not hold a lock that the listener needs.
        s->thread.join();
    });
}
