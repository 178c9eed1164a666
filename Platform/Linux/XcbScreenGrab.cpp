/*
 * Takes still pictures of monitors by reading rectangles of the X root window over xcb. A capture
 * holds one mutex throughout: it reuses or opens the kept connection, works out the root's pixel
 * layout, matches the targets to monitors and sizes one shared segment for the largest rectangle.
 * It then empties the shapes of the caller's own windows, reads the rectangles one after another
 * and copies them out. When the server cannot attach the segment, pixels come through the
 * connection instead. The connection and segment stay open between captures, and a timer on the
 * application's thread releases them once no newer capture has run.
 */
#include "Platform/Linux/XcbScreenGrab.h"

#include "Platform/Linux/XcbReply.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <vector>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// Owns a connection and points at the screen the display name selects. The screen belongs to the
// connection's setup data, so it must not be used after the connection goes.
struct GrabConnection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;

    explicit GrabConnection(const QByteArray& display)
    {
        int number = 0;
        c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &number);
        // Leaves `screen` null, so ok() is false. xcb hands back an object even for a failed
        // connection, and the destructor still has to disconnect it.
        if (xcb_connection_has_error(c)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // xcb_connect puts the screen number of the display name in `number`: ":0.1" gives 1, so
        // one step is taken. A number past the last screen leaves `screen` null.
        for (int i = 0; it.rem && i < number; ++i)
            xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
    }
    ~GrabConnection()
    {
        if (c) xcb_disconnect(c);
    }
    GrabConnection(const GrabConnection&) = delete;
    GrabConnection& operator=(const GrabConnection&) = delete;

    // Asks again at each call, because a connection that once worked can break later; capture()
    // relies on this to decide whether to reconnect.
    bool ok() const { return c && !xcb_connection_has_error(c) && screen; }
};

// Costs a round trip to the server. The name in the reply has no terminating zero, so its length
// is passed along.
QString atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    if (atom == XCB_NONE) return {};
    auto reply = take(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return {};
    return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Needs a connection whose ok() is true, since it reads the screen. The list is never empty:
// without usable RandR monitors, the whole root stands in as one.
QList<XcbScreenGrab::Monitor> monitorsOf(const GrabConnection& conn)
{
    QList<XcbScreenGrab::Monitor> monitors;
    xcb_connection_t* c = conn.c;
    const QRect root(0, 0, conn.screen->width_in_pixels, conn.screen->height_in_pixels);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        auto version = take(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // Monitors came with RandR 1.5: a server answering 1.4 goes to the fallback below, while
        // 1.5 or 2.0 passes.
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            auto reply = take(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, conn.screen->root, 1), nullptr));
            if (reply) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* m = it.data;
                    // Cut to the root, as the server refuses to read outside it. On a 1920x1080
                    // root, a monitor of 800x600 at (1600, 0) becomes 320x600; one wholly outside
                    // is dropped.
                    const QRect pixels = QRect(m->x, m->y, m->width, m->height) & root;
                    if (!pixels.isEmpty()) monitors.append({atomName(c, m->name), pixels, bool(m->primary)});
                }
            }
        }
    }
    // Nameless, so targets can match it only by position, at (0, 0).
    if (monitors.isEmpty()) monitors.append({QString(), root, true});
    // The primary comes first and the rest keep the server's order. matchMonitors() takes the
    // first match, so among monitors sharing a corner the primary wins.
    std::stable_partition(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    return monitors;
}

// How the root window's pixels lie in memory, or nothing for a depth we cannot read.
std::optional<PixelBuffer::Layout> rootLayout(const GrabConnection& conn)
{
    const xcb_setup_t* setup = xcb_get_setup(conn.c);
    bool thirtyTwoBits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        // Depth counts the meaningful bits, not the storage: depth 24 may be stored in 24 or 32
        // bits per pixel. The size sums in this file assume four bytes.
        if (it.data->depth == conn.screen->root_depth) thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits) return std::nullopt;
    const xcb_visualtype_t* visual = nullptr;
    // The inner break leaves only the visuals loop; the test of `visual` here ends the walk over
    // depths.
    for (auto d = xcb_screen_allowed_depths_iterator(conn.screen); d.rem && !visual; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == conn.screen->root_visual) {
                visual = v.data;
                break;
            }
        }
    }
    // Only eight bits per channel with red highest is accepted, so a ten-bit root visual is
    // refused here even though it is stored in 32 bits.
    if (!visual || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
        return std::nullopt;
    // A pixel 0x00RRGGBB lies in memory as B, G, R, X when the low byte comes first, and as X, R,
    // G, B otherwise.
    return setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? PixelBuffer::Layout::BGRX
                                                                : PixelBuffer::Layout::XRGB;
}

// A System V segment the server writes into. Marked for removal as soon as both
// sides are attached, so it cannot outlive us.
class GrabSharedImage {
public:
    // Any failure leaves the segment id 0 and ok() false, which sends capture() down the slower
    // path. A size of 0 occurs when no target matched a monitor.
    GrabSharedImage(xcb_connection_t* c, std::size_t size) : m_c(c), m_size(size)
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present || size == 0) return;
        m_id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (m_id < 0) return;
        void* at = ::shmat(m_id, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            ::shmctl(m_id, IPC_RMID, nullptr);
            m_id = -1;
            return;
        }
        m_data = static_cast<std::uint8_t*>(at);
        m_seg = xcb_generate_id(c);
        // The checked request waits for the server's answer, so the segment is marked for removal
        // only after the server has attached it or refused.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_shm_attach_checked(c, m_seg, std::uint32_t(m_id), 0));
        ::shmctl(m_id, IPC_RMID, nullptr);
        if (error) {
            // A server on another machine cannot attach our memory.
            std::free(error);
            m_seg = 0;
        }
    }
    ~GrabSharedImage()
    {
        // Sent on the connection, which therefore must still be open. The local mapping below is
        // undone even when the server never attached.
        if (m_seg) xcb_shm_detach(m_c, m_seg);
        if (m_data) ::shmdt(m_data);
    }
    GrabSharedImage(const GrabSharedImage&) = delete;
    GrabSharedImage& operator=(const GrabSharedImage&) = delete;

    bool ok() const { return m_seg != 0; }
    std::size_t size() const { return m_size; }
    xcb_shm_seg_t segment() const { return m_seg; }
    const std::uint8_t* data() const { return m_data; }

private:
    xcb_connection_t* m_c;
    std::size_t m_size;
    int m_id = -1;
    std::uint8_t* m_data = nullptr;
    xcb_shm_seg_t m_seg = 0;
};

// Memory for one still straight from the kernel, in huge pages where it gives them: a still
// faulted in 4 KiB pages costs several times what converting it does. Null when refused.
std::shared_ptr<std::uint8_t> stillMemory(std::size_t size)
{
    constexpr std::size_t huge = std::size_t(2) << 20;
    // Room to start on a huge page boundary.
    const std::size_t length = (size + huge - 1) / huge * huge + huge;
    // For 1920x1080, 8294400 bytes round up to four huge pages, and one more is added for
    // alignment: 10485760 bytes in all.
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    auto* base = static_cast<std::uint8_t*>(at);
    ::madvise(base, length, MADV_HUGEPAGE);
    // Moves up to the next 2 MiB boundary: a base 1 MiB past one moves 1 MiB. The outer remainder
    // keeps an aligned base where it is, instead of moving it a whole page. The deleter unmaps
    // from `base`, since `start` may lie inside the mapping.
    auto* start = base + (huge - reinterpret_cast<std::uintptr_t>(base) % huge) % huge;
    return std::shared_ptr<std::uint8_t>(start, [base, length](std::uint8_t*) { ::munmap(base, length); });
}

// The still of `data` in memory of its own, converted from the root's layout.
std::optional<PixelBuffer> stillOf(const std::uint8_t* data, QSize size, PixelBuffer::Layout layout)
{
    // Rows follow each other without padding, as four-byte pixels need none, so `data` must hold
    // width * height * 4 bytes.
    const std::ptrdiff_t bytesPerLine = std::ptrdiff_t(size.width()) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (auto memory = stillMemory(bytes))
        return PixelBuffer::fromImage(data, size.width(), size.height(), bytesPerLine, layout,
                                      std::move(memory), bytes);
    return PixelBuffer::fromImage(data, size.width(), size.height(), bytesPerLine, layout);
}

// `error` must not be null, and stays the caller's to free.
QString describe(const xcb_generic_error_t* error)
{
    return QStringLiteral("The X server refused to hand over the screen image (error %1).")
        .arg(error->error_code);
}

// Our windows taken out of sight for the capture, put back when this goes.
class HiddenWindows {
public:
    HiddenWindows(xcb_connection_t* c, xcb_window_t root, const QList<quintptr>& windows,
                  const QList<QRect>& areas)
        : m_c(c)
    {
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
        // Without the Shape extension nothing is hidden, and the capture goes on with the windows
        // in the picture.
        if (!shape || !shape->present) return;
        for (quintptr id : windows) {
            const xcb_window_t top = topLevel(xcb_window_t(id), root);
            if (top == XCB_NONE || !onScreenOver(top, root, areas)) continue;
            // Two of our windows can share one top-level window. Saving it twice would record the
            // already emptied shape, and restoring that would leave the window invisible.
            if (std::any_of(m_hidden.begin(), m_hidden.end(),
                            [&](const Saved& s) { return s.window == top; }))
                continue;
            Saved saved{top, false, {}};
            auto extents = take(xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, top), nullptr));
            if (extents && extents->bounding_shaped) {
                auto rects = take(xcb_shape_get_rectangles_reply(
                    c, xcb_shape_get_rectangles(c, top, XCB_SHAPE_SK_BOUNDING), nullptr));
                // A shape that cannot be read could not be put back, so this window stays visible.
                if (!rects) continue;
                saved.shaped = true;
                const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
                saved.rectangles.assign(r, r + xcb_shape_get_rectangles_rectangles_length(rects.get()));
            }
            // Zero rectangles make an empty bounding shape: the window vanishes from the screen
            // but stays mapped.
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, top,
                                 0, 0, 0, nullptr);
            m_hidden.push_back(std::move(saved));
        }
        if (m_hidden.empty()) return;
        // Once the server has applied the shapes, give the windows beneath a moment to
        // repaint what they uncover; a server-painted background is there at once.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // Reached only when something was hidden, so other captures skip the wait. The input focus
        // request before it serves purely as a round trip: the server handles requests in order,
        // so its reply means the shapes are applied.
        QThread::msleep(40);
    }
    ~HiddenWindows()
    {
        for (const Saved& s : m_hidden) {
            if (s.shaped)
                xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                                     s.window, 0, 0, std::uint32_t(s.rectangles.size()), s.rectangles.data());
            else
                xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, s.window, 0, 0, XCB_NONE);
        }
        // The round trip also flushes the requests. On a connection that is kept open they could
        // otherwise sit in xcb's buffer, with our windows still invisible after the capture.
        if (!m_hidden.empty()) std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    HiddenWindows(const HiddenWindows&) = delete;
    HiddenWindows& operator=(const HiddenWindows&) = delete;

    int count() const { return int(m_hidden.size()); }

private:
    // An unshaped window is restored by removing its shape, not by setting a rectangle, so it
    // follows later resizes again. Rectangles are relative to the window's own origin, hence the
    // zero offsets on restoring.
    struct Saved {
        xcb_window_t window;
        bool shaped;
        std::vector<xcb_rectangle_t> rectangles;
    };

    // The window's ancestor that is a child of the root: a window manager's frame
    // around it goes out of sight with it.
    xcb_window_t topLevel(xcb_window_t window, xcb_window_t root) const
    {
        // For a client inside a frame, the first pass moves to the frame and the second finds the
        // root as its parent and returns the frame. Past 16 levels, or if a query fails, the
        // result is XCB_NONE and the window is left alone.
        for (int depth = 0; depth < 16; ++depth) {
            auto tree = take(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr));
            if (!tree) return XCB_NONE;
            if (tree->parent == root || tree->parent == XCB_NONE) return window;
            window = tree->parent;
        }
        return XCB_NONE;
    }

    bool onScreenOver(xcb_window_t window, xcb_window_t root, const QList<QRect>& areas) const
    {
        auto attributes =
            take(xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
        auto geometry = take(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        if (!geometry) return false;
        auto origin = take(xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, root, 0, 0), nullptr));
        if (!origin) return false;
        const int border = geometry->border_width;
        // The translated origin is the corner inside the border, and the size leaves the border
        // out. With a border of 2, an origin of (100, 50) and a size of 300x200, this gives
        // 304x204 at (98, 48).
        const QRect onRoot(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                           geometry->height + 2 * border);
        // Targets without a monitor have a null rectangle here, which intersects nothing.
        return std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.intersects(onRoot); });
    }

    xcb_connection_t* m_c;
    std::vector<Saved> m_hidden;
};

} // namespace

// State that outlives a single capture. The mutex guards all of it; pending timers hold only weak
// pointers, so they do not keep it alive.
struct XcbScreenGrab::Kept {
    // One capture at a time: two overlapping captures would each restore the other's emptied
    // shapes.
    QMutex mutex;
    std::unique_ptr<GrabConnection> conn;
    // Detached before the connection goes.
    std::unique_ptr<GrabSharedImage> shared;
    // Captures so far: the connection and memory go once `keepMs` pass without another.
    quint64 uses = 0;
    int keepMs = 10000;

    // Call with the mutex held. The segment goes first because its destructor sends a detach on
    // the connection.
    void release()
    {
        shared.reset();
        conn.reset();
    }
};

namespace {
// Lets the kept connection and memory go once a while passes without another capture.
void releaseLater(const std::shared_ptr<XcbScreenGrab::Kept>& kept, quint64 use)
{
    // Called with the mutex held. Without an application object there is nothing to run a timer
    // on, so everything is released at once.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        kept->release();
        return;
    }
    // A timer is started on the app's thread, whichever thread captured.
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<XcbScreenGrab::Kept>(kept), use, app, ms = kept->keepMs] {
            QTimer::singleShot(ms, app, [weak, use] {
                // Locked before the mutex is taken, so that the mutex is unlocked again before
                // this pointer can drop the last reference to it.
                const auto k = weak.lock();
                if (!k) return;
                QMutexLocker lock(&k->mutex);
                // Only the newest capture's timer releases. With 10 seconds kept, if capture 4
                // comes 5 seconds after capture 3, the timer of 3 finds `uses` at 4 and does
                // nothing; that of 4 releases.
                if (k->uses == use) k->release();
            });
        },
        Qt::QueuedConnection);
}
} // namespace

XcbScreenGrab::XcbScreenGrab(QByteArray display)
    : m_display(std::move(display)), m_kept(std::make_shared<Kept>())
{
}

// Waits for a running capture. Releases already scheduled keep their old delay, since the value is
// copied when they are set up.
void XcbScreenGrab::keepFor(int milliseconds)
{
    QMutexLocker lock(&m_kept->mutex);
    m_kept->keepMs = milliseconds;
}

XcbScreenGrab::~XcbScreenGrab()
{
    // Waits for a capture in progress on another thread before releasing what it uses.
    QMutexLocker lock(&m_kept->mutex);
    m_kept->release();
}

// Gives one index into `monitors` for each target, in the targets' order, or -1. A name match
// anywhere in the list beats a position match; position is tried only when the name is empty or
// unknown. Two targets may get the same monitor.
QList<int> XcbScreenGrab::matchMonitors(const QList<Target>& targets, const QList<Monitor>& monitors)
{
    QList<int> matches;
    for (const Target& t : targets) {
        int found = -1;
        for (int i = 0; i < monitors.size() && found < 0; ++i) {
            if (!t.name.isEmpty() && monitors[i].name == t.name) found = i;
        }
        for (int i = 0; i < monitors.size() && found < 0; ++i) {
            if (monitors[i].pixels.topLeft() == t.frame.topLeft()) found = i;
        }
        matches.append(found);
    }
    return matches;
}

// Starts at the monitor's corner and is cut to the monitor: a computed size of 2000x1200 on a
// 1920x1080 monitor yields 1920x1080.
QRect XcbScreenGrab::captureRect(const Target& target, const Monitor& monitor)
{
    return QRect(monitor.pixels.topLeft(), Shot::pixelSize(QSizeF(target.frame.size()), target.scale)) &
           monitor.pixels;
}

QList<ScreenGrab::Target> XcbScreenGrab::monitorTargets() const
{
    QList<Target> targets;
    // A connection of its own, so listing monitors neither waits for a running capture nor touches
    // the kept state.
    GrabConnection conn(m_display);
    if (!conn.ok()) return targets;
    for (const Monitor& m : monitorsOf(conn))
        targets.append(Target{nullptr, m.name, m.pixels, 1});
    return targets;
}

ScreenGrab::Outcome XcbScreenGrab::capture(const QList<Target>& targets, const QList<quintptr>& ownWindows)
{
    QMutexLocker lock(&m_kept->mutex);
    // Runs on every way out, failures included. Declared after the lock and before the hidden
    // windows, it is destroyed while the mutex is still held, but after the windows are restored,
    // which needs the connection.
    struct ReleaseLater {
        const std::shared_ptr<Kept>& kept;
        ~ReleaseLater() { releaseLater(kept, ++kept->uses); }
    } releaseAfter{m_kept};
    if (!m_kept->conn || !m_kept->conn->ok()) {
        // The old segment must detach before the connection it was made on is replaced.
        m_kept->shared.reset();
        m_kept->conn = std::make_unique<GrabConnection>(m_display);
    }
    const GrabConnection& conn = *m_kept->conn;
    if (!conn.ok()) return Outcome::failure(QStringLiteral("Cannot connect to the X display."));
    const auto layout = rootLayout(conn);
    if (!layout) return Outcome::failure(QStringLiteral("The screen's colour depth cannot be captured."));

    const QList<Monitor> monitors = monitorsOf(conn);
    const QList<int> matches = matchMonitors(targets, monitors);
    QList<QRect> rects;
    std::size_t largest = 0;
    for (int i = 0; i < targets.size(); ++i) {
        // Unmatched targets add a null rectangle, so `rects` keeps the same indexes as `targets`.
        rects.append(matches[i] < 0 ? QRect() : captureRect(targets[i], monitors[matches[i]]));
        largest =
            std::max(largest, std::size_t(rects.last().width()) * std::size_t(rects.last().height()) * 4);
    }

    // The kept segment only grows. A segment the server refused keeps its requested size too, so
    // attaching is not tried again on this connection until a larger capture needs it.
    if (!m_kept->shared || m_kept->shared->size() < largest) {
        m_kept->shared.reset();
        m_kept->shared = std::make_unique<GrabSharedImage>(conn.c, largest);
    }
    const GrabSharedImage& shared = *m_kept->shared;
    const xcb_window_t root = conn.screen->root;
    // Lives until the function returns, so the windows are hidden once for all targets rather than
    // once for each.
    HiddenWindows hidden(conn.c, root, ownWindows, rects);

    Outcome outcome;
    for (int i = 0; i < targets.size(); ++i) {
        const QRect r = rects[i];
        // A skipped target adds no shot, so the result can hold fewer shots than there are
        // targets.
        if (r.isEmpty()) continue;
        std::optional<PixelBuffer> pixels;
        xcb_generic_error_t* error = nullptr;
        if (shared.ok()) {
            auto reply = take(xcb_shm_get_image_reply(
                conn.c,
                xcb_shm_get_image(conn.c, root, std::int16_t(r.x()), std::int16_t(r.y()),
                                  std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, shared.segment(), 0),
                &error));
            // Each target is written at offset 0 of the same segment, so its pixels must be copied
            // out before the next request overwrites them.
            if (reply) pixels = stillOf(shared.data(), r.size(), *layout);
        } else {
            auto reply = take(xcb_get_image_reply(
                conn.c,
                xcb_get_image(conn.c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(r.x()),
                              std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
                &error));
            // The length is checked before converting, because stillOf() reads the full width *
            // height * 4 bytes.
            if (reply && std::size_t(xcb_get_image_data_length(reply.get())) >=
                             std::size_t(r.width()) * std::size_t(r.height()) * 4)
                pixels = stillOf(xcb_get_image_data(reply.get()), r.size(), *layout);
        }
        // xcb hands over ownership of the error. One refused rectangle fails the whole capture,
        // and shots already taken are dropped.
        if (error) {
            const QString message = describe(error);
            std::free(error);
            return Outcome::failure(message);
        }
        // A broken connection gives neither a reply nor an error, so it has to be asked about
        // separately.
        if (xcb_connection_has_error(conn.c))
            return Outcome::failure(QStringLiteral("The connection to the X display was lost."));
        if (!pixels) continue;
        outcome.shots.append(Shot::fromPixels(std::move(*pixels), targets[i].scale, targets[i].frame,
                                              targets[i].screen.data()));
    }
    return outcome;
}
