#include "Platform/Linux/PortalWindowCapture.h"

#include "Platform/Linux/CastPictures.h"
#include "Platform/Linux/PipeWireCast.h"
#include "Platform/Linux/PortalScreenCast.h"
#include "Platform/Linux/X11Capture.h"
#include "Platform/Linux/X11Presenter.h"
#include "Platform/Linux/XcbReply.h"
#include "Platform/RunningApps.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

namespace {
QDBusConnection busFor(const QString& address, const QString& name)
{
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, name);
}
// What the X server draws from: the stream's buffers attached as shared memory, the window's
// part put from there into a pixmap, scaled into the host. The host's side (`x`, `out`) is the
// main thread's; the drawing goes through a connection of its own (`d`), from PipeWire's thread
// as buffers come, under the stream's mutex: nothing reads that connection but the drawing, which
// looks for the server's answers as the next buffer comes, so no buffer wakes the main thread.
struct CastDrawn {
    std::unique_ptr<X11Capture::Connection> x;
    std::unique_ptr<X11Presenter> out;
    QSocketNotifier* notifier = nullptr;
    std::uint32_t format = 0;
    std::unique_ptr<X11Capture::Connection> d;
    xcb_gcontext_t gc = 0;
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    QSize pixmapSize;
    // The segment each buffer of the stream is attached as, on `d`.
    std::map<quint64, xcb_shm_seg_t> segments;

    ~CastDrawn()
    {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        // The connections' ends free what is left on the server.
        out.reset();
    }
};

// Why present() can't: worded; empty when it can.
QString castUndrawable(const X11Capture::Connection& x)
{
    if (!x.ok()) return QStringLiteral("Can't reach the X display.");
    if (!x.render || !x.shmFd)
        return QStringLiteral("This X server can't draw a screen cast's pictures (no Render, or no "
                              "shared memory handed over as files).");
    return {};
}

// Shared memory of this process's own that the server reads a copied picture from.
struct CopySegment {
    // Named as a stream's buffer is (in `fds`, and the segments on the server), never the same.
    quint64 id = 0;
    int fd = -1;
    uchar* memory = nullptr;
    std::size_t bytes = 0;

    CopySegment() = default;
    CopySegment(const CopySegment&) = delete;
    CopySegment& operator=(const CopySegment&) = delete;
    ~CopySegment() { release(); }
    void release()
    {
        if (memory) ::munmap(memory, bytes);
        if (fd >= 0) ::close(fd);
        memory = nullptr;
        fd = -1;
        bytes = 0;
    }
    // At least `needed` bytes; false, with nothing left, where the memory can't be had.
    bool make(std::size_t needed)
    {
        release();
        fd = ::memfd_create("kettlewing-mirror", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, off_t(needed)) != 0) {
            release();
            return false;
        }
        void* mapped = ::mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            release();
            return false;
        }
        memory = static_cast<uchar*>(mapped);
        bytes = needed;
        return true;
    }
};

// Every 32nd pixel of the rows and columns just outside `frame` in a buffer's picture: a window
// moved or grown covers some of them, its own content changes none. Few, as each read down a
// column is of memory another process just wrote.
std::vector<quint32> edgesOf(const PipeWireCast::Buffer& b, const QRect& frame)
{
    std::vector<quint32> out;
    const QRect all(QPoint(0, 0), b.size);
    const auto at = [&](int x, int y) {
        if (!all.contains(x, y)) return;
        quint32 pixel = 0;
        std::memcpy(&pixel, b.data + std::size_t(y) * std::size_t(b.stride) + std::size_t(x) * 4, 4);
        out.push_back(pixel);
    };
    for (int x = frame.left() - 1; x <= frame.right() + 1; x += 32)
        for (const int y : {frame.top() - 1, frame.bottom() + 1})
            at(x, y);
    for (int y = frame.top() - 1; y <= frame.bottom() + 1; y += 32)
        for (const int x : {frame.left() - 1, frame.right() + 1})
            at(x, y);
    return out;
}

// `part` of a buffer's picture into `to`, rows packed, blue first as the server puts them.
void copyPart(const PipeWireCast::Buffer& from, const QRect& part, uchar* to)
{
    const bool redFirst = from.format == QImage::Format_RGBX8888 || from.format == QImage::Format_RGBA8888;
    const std::size_t row = std::size_t(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y) {
        const uchar* in =
            from.data + std::size_t(part.y() + y) * std::size_t(from.stride) + std::size_t(part.x()) * 4;
        uchar* out = to + std::size_t(y) * row;
        if (!redFirst) {
            std::memcpy(out, in, row);
            continue;
        }
        for (int x = 0; x < part.width(); ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0xff;
        }
    }
}
} // namespace

// One stream: made on the main thread, its session opened on a worker, its frames copied on
// PipeWire's thread and handed over on the main thread, or drawn from there.
struct PortalWindowCapture::Stream {
    Listener listener;
    QRect source;
    int maxFps = 30;
    // The main thread's: it follows the window and hands frames over.
    QObject main;
    QTimer follow;
    std::atomic<bool> ended{false};

    std::mutex mutex;
    // Where the window lies in the cast's layout; empty while it is away. A window stream's
    // whole picture when `whole`.
    bool whole = false;
    QRectF frame;
    QPoint position;
    QSize size;
    CastPictures pictures;
    // The frame waiting for the main thread, the rows that changed since the last one handed.
    QImage pending;
    QRect changed;
    bool posted = false;

    std::shared_ptr<PortalScreenCast> cast;
    std::shared_ptr<PipeWireCast> pipe;

    // A presentation's instead of `listener`: the X server draws each buffer.
    PresentListener presentListener;
    // Under the mutex: PipeWire's thread draws through it. It goes on the main thread at a stop.
    std::unique_ptr<CastDrawn> drawn;
    // Set before the worker starts.
    bool presenting = false;
    // The newest buffer waiting while the server reads the one before, and each buffer's memory
    // until attached.
    std::optional<PipeWireCast::Buffer> held;
    std::map<quint64, int> fds;
    // Where buffers the server can't take as they are are copied as the stream hands them over,
    // so no stream of another session (another chooser) is needed: two, so the server reads one
    // while the next is written. The stream's thread's.
    std::array<CopySegment, 2> copies;
    quint64 lastCopy = 0;
    // `held` is one of `copies`; the copy being put, until the server has read it.
    bool heldCopy = false;
    quint64 drawing = 0;
    // The buffer the server was sent to put and draw, until it has answered the question asked
    // after them, and what of the host it drew.
    std::optional<PipeWireCast::Buffer> flying;
    unsigned int flyingAnswer = 0;
    QRect flyingDrawn;
    // The last buffer drawn, once read, until a newer one is: cut again when the window turns out
    // to have moved after the last buffer came. Never a copy, which holds the old cut only.
    std::optional<PipeWireCast::Buffer> kept;
    // The window moved since the last buffer was drawn.
    bool recut = false;
    // Pictures drawn since the listener last heard, and where: it hears at the main thread's
    // next look at the window.
    int shownCount = 0;
    QRect shownDrawn;
    // A monitor cast's pixels round the window's frame in the last buffer (PipeWire's thread's),
    // and whether they changed since the main thread last asked where the window is: while they
    // stay, it asks only now and then.
    std::vector<quint32> edges;
    std::atomic<bool> edgesChanged{true};
    // The main thread's: since it last asked.
    QElapsedTimer sinceLocated;

    // The part of a cast picture of `buffer`'s size that is the window's; under the mutex.
    QRect partOf(QSize buffer) const
    {
        QRect part;
        if (whole) {
            part = QRect(QPoint(0, 0), buffer);
        } else {
            if (frame.isEmpty()) return {};
            const double scale = size.isEmpty() ? 1.0 : double(buffer.width()) / size.width();
            const QRectF f = frame.translated(-QPointF(position));
            part = QRect(int(std::lround(f.x() * scale)), int(std::lround(f.y() * scale)),
                         int(std::lround(f.width() * scale)), int(std::lround(f.height() * scale)));
        }
        if (!source.isEmpty()) part = source.translated(part.topLeft()) & part;
        return part & QRect(QPoint(0, 0), buffer);
    }

    // What is done once the mutex is let go: buffers back to the stream (a copy's own giveBack
    // takes the mutex), a stop on the main thread.
    struct Later {
        std::vector<std::function<void()>> back;
        QString failed;
        // `b`'s buffer goes back then; `b` is empty now.
        void letGo(std::optional<PipeWireCast::Buffer>& b)
        {
            if (b) back.push_back(std::move(b->giveBack));
            b.reset();
        }
        void giveBack()
        {
            for (auto& giveBack : back)
                if (giveBack) giveBack();
            back.clear();
        }
    };
    void after(Later& later, const std::shared_ptr<Stream>& self)
    {
        later.giveBack();
        if (later.failed.isEmpty()) return;
        QMetaObject::invokeMethod(
            &main,
            [weak = std::weak_ptr<Stream>(self), why = later.failed] {
                if (auto s = weak.lock()) s->stop(Stop::failed, why);
            },
            Qt::QueuedConnection);
    }

    // PipeWire's thread: the newest buffer is drawn at once, or waits while the server reads the
    // one before; the one it replaces goes back at once.
    void hold(const PipeWireCast::Buffer& buffer, const std::shared_ptr<Stream>& self)
    {
        watchEdges(buffer);
        if (!drawable(buffer) && buffer.data && holdCopy(buffer, self)) return;
        await(buffer, false, self);
    }

    // PipeWire's thread.
    void watchEdges(const PipeWireCast::Buffer& buffer)
    {
        QRect frame;
        {
            std::lock_guard lock(mutex);
            if (!whole) frame = partOf(buffer.size);
        }
        if (frame.isEmpty() || !buffer.data) {
            edges.clear();
            edgesChanged = true;
            return;
        }
        std::vector<quint32> now = edgesOf(buffer, frame);
        if (now != edges) edgesChanged = true;
        edges = std::move(now);
    }

    // Whether the main thread may leave the window's place unasked this time: a monitor cast's
    // window whose edges stayed, asked about within the second.
    bool stayed()
    {
        if (!presenting || edgesChanged.exchange(false)) return false;
        {
            std::lock_guard lock(mutex);
            if (whole || frame.isEmpty()) return false;
        }
        return sinceLocated.isValid() && sinceLocated.elapsed() < stillFollowMs;
    }

    // PipeWire's thread: `buffer` (one of `copies` when `copy`) takes the place of the one
    // waiting, and is drawn when the server has read the one before.
    void await(PipeWireCast::Buffer buffer, bool copy, const std::shared_ptr<Stream>& self)
    {
        Later later;
        {
            std::lock_guard lock(mutex);
            // A copy's memory is kept from its making.
            if (!copy && buffer.fd >= 0 && !fds.count(buffer.id))
                fds[buffer.id] = ::fcntl(buffer.fd, F_DUPFD_CLOEXEC, 0);
            later.letGo(held);
            held = std::move(buffer);
            heldCopy = copy;
            advance(later);
        }
        after(later, self);
    }

    // PipeWire's thread: the window's part of a buffer the server can't take is copied into a
    // segment the server isn't reading, and the buffer goes back at once, while its memory is
    // still the stream's. False where no segment can be had.
    bool holdCopy(const PipeWireCast::Buffer& buffer, const std::shared_ptr<Stream>& self)
    {
        QRect part;
        CopySegment* into = nullptr;
        {
            std::lock_guard lock(mutex);
            part = partOf(buffer.size);
            // Away from the screen: the last picture stays.
            if (part.isEmpty() || ended) {
                buffer.giveBack();
                return true;
            }
            const auto free = [&](const CopySegment& c) { return !drawing || c.id != drawing; };
            const auto waiting = [&](const CopySegment& c) { return heldCopy && held && held->id == c.id; };
            for (CopySegment& c : copies)
                if (free(c) && (!into || waiting(*into))) into = &c;
            // The one waiting, which the new picture replaces anyway, is not put while written.
            if (waiting(*into)) {
                held.reset();
                heldCopy = false;
            }
        }
        const std::size_t needed = std::size_t(part.width()) * 4 * std::size_t(part.height());
        if (into->bytes < needed) {
            if (into->id) gone(into->id);
            into->id = 0;
            if (!into->make(needed)) return false;
            std::lock_guard lock(mutex);
            into->id = copyBit | ++lastCopy;
            fds[into->id] = ::fcntl(into->fd, F_DUPFD_CLOEXEC, 0);
        }
        copyPart(buffer, part, into->memory);
        buffer.giveBack();
        PipeWireCast::Buffer copied;
        copied.id = into->id;
        copied.fd = into->fd;
        copied.stride = part.width() * 4;
        copied.size = part.size();
        copied.format = QImage::Format_RGB32;
        copied.giveBack = [weak = std::weak_ptr<Stream>(self), id = into->id] {
            const auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mutex);
            if (s->drawing == id) s->drawing = 0;
        };
        await(std::move(copied), true, self);
        return true;
    }

    // A buffer went (or a copy's segment is made again): its segment goes with it.
    void gone(quint64 id)
    {
        std::lock_guard lock(mutex);
        if (const auto it = fds.find(id); it != fds.end()) {
            if (it->second >= 0) ::close(it->second);
            fds.erase(it);
        }
        if (held && held->id == id) {
            held.reset();
            heldCopy = false;
        }
        if (kept && kept->id == id) kept.reset();
        if (!drawn) return;
        // After what was put from it, on the same connection.
        if (const auto it = drawn->segments.find(id); it != drawn->segments.end()) {
            xcb_shm_detach(drawn->d->c, it->second);
            xcb_flush(drawn->d->c);
            drawn->segments.erase(it);
        }
    }

    // The ids of `copies`, never a stream buffer's.
    static constexpr quint64 copyBit = quint64(1) << 63;
    static bool isCopy(quint64 id) { return id & copyBit; }

    // Memory of its own in a form the server puts as it is.
    static bool drawable(const PipeWireCast::Buffer& b)
    {
        return b.fd >= 0 && (b.format == QImage::Format_RGB32 || b.format == QImage::Format_ARGB32);
    }

    // Under the mutex, on PipeWire's thread or the main thread's look: the buffer in flight goes
    // back once the server has answered, and the one waiting is drawn then.
    void advance(Later& later)
    {
        if (ended || !drawn) {
            later.letGo(held);
            later.letGo(kept);
            heldCopy = false;
            return;
        }
        xcb_connection_t* c = drawn->d->c;
        // The connection asks for no events: what comes are errors of requests the host's side
        // made stale (its picture made again at a new size), drawn again after.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            std::free(e);
        if (xcb_connection_has_error(c)) {
            later.failed = QStringLiteral("The connection to the X display was lost.");
            return;
        }
        if (flying) {
            void* answer = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(c, flyingAnswer, &answer, &error)) return;
            std::free(answer);
            std::free(error);
            later.letGo(kept);
            if (isCopy(flying->id)) {
                later.letGo(flying);
            } else {
                kept = std::move(flying);
                flying.reset();
            }
            if (!flyingDrawn.isEmpty()) {
                ++shownCount;
                shownDrawn |= flyingDrawn;
            }
        }
        if (held) draw(later);
    }

    // Under the mutex: the buffer waiting is put and drawn; it goes back once the server has
    // answered a question asked after it.
    void draw(Later& later)
    {
        PipeWireCast::Buffer b = std::move(*held);
        held.reset();
        later.letGo(kept);
        recut = false;
        // A copy is of the window's part already.
        const QRect part = heldCopy ? QRect(QPoint(0, 0), b.size) : partOf(b.size);
        if (heldCopy) drawing = b.id;
        heldCopy = false;
        const auto refuse = [&](const QString& why) {
            later.back.push_back(std::move(b.giveBack));
            later.failed = why;
        };
        if (!drawable(b))
            return refuse(QStringLiteral("The screen cast's pictures can't be drawn by the X server."));
        // Away from the screen: the last picture stays.
        if (part.isEmpty()) return later.back.push_back(std::move(b.giveBack));
        xcb_connection_t* c = drawn->d->c;
        if (!drawn->segments.count(b.id)) {
            const auto it = fds.find(b.id);
            if (it == fds.end() || it->second < 0)
                return refuse(QStringLiteral("The screen cast's memory can't be handed over."));
            const xcb_shm_seg_t seg = xcb_generate_id(c);
            // The connection closes the file once it is sent.
            xcb_shm_attach_fd(c, seg, it->second, 1);
            fds.erase(it);
            drawn->segments[b.id] = seg;
        }
        if (drawn->pixmapSize != part.size()) {
            if (drawn->picture) xcb_render_free_picture(c, drawn->picture);
            if (drawn->pixmap) xcb_free_pixmap(c, drawn->pixmap);
            drawn->pixmapSize = part.size();
            drawn->pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, 24, drawn->pixmap, drawn->out->window(), std::uint16_t(part.width()),
                              std::uint16_t(part.height()));
            if (!drawn->gc) {
                drawn->gc = xcb_generate_id(c);
                const std::uint32_t noExposures = 0;
                xcb_create_gc(c, drawn->gc, drawn->pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            }
            drawn->picture = xcb_generate_id(c);
            // The edge pixels stretch out, so the blend at the picture's border has no black in it.
            const std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
            xcb_render_create_picture(c, drawn->picture, drawn->pixmap, drawn->format, XCB_RENDER_CP_REPEAT,
                                      &pad);
            drawn->out->aim(drawn->picture, QRect(QPoint(0, 0), part.size()), c);
        }
        xcb_shm_put_image(c, drawn->pixmap, drawn->gc, std::uint16_t(b.stride / 4),
                          std::uint16_t(b.size.height()), std::uint16_t(part.x()), std::uint16_t(part.y()),
                          std::uint16_t(part.width()), std::uint16_t(part.height()), 0, 0, 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, drawn->segments[b.id], std::uint32_t(b.offset));
        flyingDrawn = drawn->out->draw(drawn->picture, QRect(QPoint(0, 0), part.size()), {}, true, false, c);
        flyingAnswer = xcb_get_input_focus(c).sequence;
        flying = std::move(b);
        xcb_flush(c);
    }

    // The main thread's look at the window: a buffer whose answer came after the last buffer is
    // given back, the one waiting for it drawn, and the listener hears what was drawn.
    void look(const std::shared_ptr<Stream>& self)
    {
        if (!presenting) return;
        Later later;
        int pictures = 0;
        QRect where;
        {
            std::lock_guard lock(mutex);
            advance(later);
            // The last buffer, which showed the window moving, cut anew: no other may come.
            if (recut && kept && !held && !flying) {
                held = std::move(kept);
                kept.reset();
                heldCopy = false;
                advance(later);
            }
            pictures = std::exchange(shownCount, 0);
            where = std::exchange(shownDrawn, QRect());
        }
        after(later, self);
        if (pictures > 0 && !ended && presentListener.shown) presentListener.shown(where, pictures);
    }

    // A stop, once `ended` is set: the buffer in flight goes back once the server has read it,
    // unless the server is gone.
    void settle()
    {
        Later later;
        {
            std::lock_guard lock(mutex);
            if (flying && drawn && !xcb_connection_has_error(drawn->d->c))
                std::free(xcb_get_input_focus_reply(drawn->d->c, xcb_get_input_focus_cookie_t{flyingAnswer},
                                                    nullptr));
            later.letGo(flying);
            later.letGo(kept);
        }
        later.giveBack();
    }

    void place(const QRect& to, const std::shared_ptr<Stream>& self)
    {
        std::lock_guard lock(mutex);
        if (ended || !drawn) return;
        if (drawn->out->place(to)) {
            // The host's side made its picture again: the drawing names it once the server has it.
            drawn->x->sync();
            if (drawn->picture) {
                // The last picture, still in the pixmap, at the new size: a still window sends none.
                const QRect all(QPoint(0, 0), drawn->pixmapSize);
                drawn->out->aim(drawn->picture, all, drawn->d->c);
                drawn->out->draw(drawn->picture, all, {}, true, false, drawn->d->c);
                xcb_flush(drawn->d->c);
            }
            // The wait may have read events, which the socket then no longer signals; looked for
            // after the caller is done.
            QMetaObject::invokeMethod(
                &main,
                [weak = std::weak_ptr<Stream>(self)] {
                    if (auto s = weak.lock()) s->readEvents();
                },
                Qt::QueuedConnection);
        }
        xcb_flush(drawn->x->c);
    }

    // The host's side: its window's exposures.
    void readEvents()
    {
        {
            std::lock_guard lock(mutex);
            if (!drawn) return;
            xcb_connection_t* c = drawn->x->c;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_EXPOSE &&
                    drawn->out->expose(*reinterpret_cast<xcb_expose_event_t*>(e)))
                    xcb_flush(c);
                std::free(e);
            }
            if (!xcb_connection_has_error(c)) return;
        }
        stop(Stop::failed, QStringLiteral("The connection to the X display was lost."));
    }

    void copy(const QImage& buffer, const std::shared_ptr<Stream>& self)
    {
        QRect part;
        {
            std::lock_guard lock(mutex);
            part = partOf(buffer.size());
            if (part.isEmpty()) return;
            // The one it replaces goes back to the pictures before they are looked through.
            pending = QImage();
        }
        QRect rows;
        const QImage* picture = pictures.copy(buffer, part, &rows);
        if (!picture) return;
        std::lock_guard lock(mutex);
        // Rows against the last picture copied; one not handed over yet adds its own.
        changed |= rows;
        if (changed.isEmpty()) return;
        pending = *picture;
        if (posted) return;
        posted = true;
        QMetaObject::invokeMethod(
            &main,
            [weak = std::weak_ptr<Stream>(self)] {
                if (auto s = weak.lock()) s->hand();
            },
            Qt::QueuedConnection);
    }

    void hand()
    {
        QImage frame;
        QRect rows;
        {
            std::lock_guard lock(mutex);
            posted = false;
            frame = std::move(pending);
            pending = QImage();
            rows = changed;
            changed = QRect();
        }
        if (ended || frame.isNull() || rows.isEmpty()) return;
        if (listener.frame) listener.frame(frame, rows);
    }

    void stop(Stop why, const QString& detail)
    {
        if (ended.exchange(true)) return;
        follow.stop();
        settle();
        {
            // The picture is gone from the host before the listener hears.
            std::lock_guard lock(mutex);
            drawn.reset();
        }
        if (listener.stopped) listener.stopped(why, detail);
        if (presentListener.stopped) presentListener.stopped(why, detail);
    }
};

PortalWindowCapture::PortalWindowCapture(Locate locate, QString busAddress)
    : m_locate(std::move(locate)), m_busAddress(std::move(busAddress)),
      m_connectionName(QStringLiteral("kettlewing-window-cast-%1").arg(quintptr(this)))
{
}

PortalWindowCapture::~PortalWindowCapture()
{
    if (!m_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

PortalWindowCapture::Locate PortalWindowCapture::through(std::shared_ptr<RunningApps> windows)
{
    return [windows](quint32 id) {
        if (const auto frame = windows->windowFrame(id)) return Place{Place::Kind::shown, *frame};
        return Place{windows->window(id) ? Place::Kind::away : Place::Kind::gone, {}};
    };
}

std::optional<QSize> PortalWindowCapture::size(quint32 window)
{
    const Place where = m_locate(window);
    if (where.kind != Place::Kind::shown) return std::nullopt;
    return where.frame.toAlignedRect().size();
}

QImage PortalWindowCapture::still(quint32, int)
{
    return {};
}

std::shared_ptr<void> PortalWindowCapture::stream(quint32 window, const QRect& source, int maxFps,
                                                  Listener listener, QString* error)
{
    const Place first = m_locate(window);
    if (first.kind == Place::Kind::gone) {
        if (error) *error = QStringLiteral("That window is gone.");
        return {};
    }
    auto s = std::make_shared<Stream>();
    s->listener = std::move(listener);
    s->source = source;
    s->maxFps = maxFps;
    s->frame = first.kind == Place::Kind::shown ? first.frame : QRectF();
    return begin(s, window);
}

namespace {
class CastPresenting : public WindowCapture::Presentation {
public:
    CastPresenting(std::shared_ptr<void> handle, std::weak_ptr<PortalWindowCapture::Stream> stream)
        : m_handle(std::move(handle)), m_stream(std::move(stream))
    {
    }
    void place(const QRect& area) override;

private:
    std::shared_ptr<void> m_handle;
    std::weak_ptr<PortalWindowCapture::Stream> m_stream;
};
} // namespace

void CastPresenting::place(const QRect& area)
{
    if (auto s = m_stream.lock()) s->place(area, s);
}

std::unique_ptr<WindowCapture::Presentation>
PortalWindowCapture::present(quint32 window, const QRect& source, quint32 host, const QRect& area, int maxFps,
                             PresentListener listener, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    // Hosts are this application's windows: on another Qt platform their ids name no X window.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail(QStringLiteral("The window to draw into isn't on an X display."));
    auto drawn = std::make_unique<CastDrawn>();
    drawn->x = std::make_unique<X11Capture::Connection>(QByteArray());
    if (const QString why = castUndrawable(*drawn->x); !why.isEmpty()) return fail(why);
    xcb_connection_t* c = drawn->x->c;
    const X11Capture::Formats formats(c);
    // The cast's pictures are put as they are: 32-bit pixels, blue first, of depth 24.
    const xcb_screen_t* screen = drawn->x->screen;
    const auto format = screen && screen->root_depth == 24 ? formats.byVisual.find(screen->root_visual)
                                                           : formats.byVisual.end();
    if (format == formats.byVisual.end())
        return fail(
            QStringLiteral("This X server can't draw a screen cast's pictures (its colours differ)."));
    drawn->format = format->second;
    std::uint32_t nowhere = 0;
    if (drawn->x->fixes) {
        nowhere = xcb_generate_id(c);
        xcb_xfixes_create_region(c, nowhere, 0, nullptr);
    }
    drawn->out = X11Presenter::into(c, formats, host, area, nowhere, error);
    if (!drawn->out) return nullptr;
    const Place first = m_locate(window);
    if (first.kind == Place::Kind::gone) return fail(QStringLiteral("That window is gone."));
    drawn->d = std::make_unique<X11Capture::Connection>(QByteArray());
    if (const QString why = castUndrawable(*drawn->d); !why.isEmpty()) return fail(why);
    // The drawing names the host's side's window and picture once the server has them.
    drawn->x->sync();

    auto s = std::make_shared<Stream>();
    s->presentListener = std::move(listener);
    s->source = source;
    s->maxFps = maxFps;
    s->frame = first.kind == Place::Kind::shown ? first.frame : QRectF();
    drawn->notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(drawn->notifier, &QSocketNotifier::activated, &s->main,
                     [weak = std::weak_ptr<Stream>(s)] {
                         if (auto s = weak.lock()) s->readEvents();
                     });
    s->drawn = std::move(drawn);
    s->presenting = true;
    return std::make_unique<CastPresenting>(begin(s, window), s);
}

std::shared_ptr<void> PortalWindowCapture::begin(const std::shared_ptr<Stream>& s, quint32 window)
{
    // The session is opened off the main thread: the desktop's chooser may be open a while.
    const QString address = m_busAddress, name = m_connectionName;
    std::weak_ptr<Stream> weak = s;
    QThreadPool::globalInstance()->start([weak, address, name] {
        QString why;
        std::shared_ptr<PortalScreenCast> cast;
        std::shared_ptr<PipeWireCast> pipe;
        bool whole = false;
        // Also the stream's own end once it runs.
        const auto report = [weak](const QString& detail) {
            if (auto s = weak.lock())
                QMetaObject::invokeMethod(
                    &s->main,
                    [weak, detail] {
                        if (auto s = weak.lock()) s->stop(Stop::failed, detail);
                    },
                    Qt::QueuedConnection);
        };
        QDBusConnection bus = busFor(address, name);
        const uint types = PortalScreenCast::availableSourceTypes(bus);
        if (!types) return report(QStringLiteral("The desktop's portal offers no screen casts."));
        whole = types & PortalScreenCast::window;
        cast = PortalScreenCast::open(bus, whole ? PortalScreenCast::window : PortalScreenCast::monitor,
                                      PortalScreenCast::Cursor::hidden, &why);
        if (!cast) return report(why);
        const PortalScreenCast::Stream source = cast->streams().front();
        const int fd = cast->openRemote(&why);
        if (fd < 0) return report(why);
        auto s = weak.lock();
        if (!s || s->ended) return;
        {
            std::lock_guard lock(s->mutex);
            s->whole = whole;
            s->position = source.position;
            s->size = source.size;
        }
        if (s->presenting)
            pipe = PipeWireCast::hold(
                fd, source.node, s->maxFps,
                [weak](const PipeWireCast::Buffer& buffer) {
                    if (auto s = weak.lock()) s->hold(buffer, s);
                },
                [weak](quint64 id) {
                    if (auto s = weak.lock()) s->gone(id);
                },
                report, &why);
        else
            pipe = PipeWireCast::start(
                fd, source.node, s->maxFps,
                [weak](const QImage& buffer) {
                    if (auto s = weak.lock()) s->copy(buffer, s);
                },
                report, &why);
        if (!pipe) return report(why);
        std::lock_guard lock(s->mutex);
        s->cast = std::move(cast);
        s->pipe = std::move(pipe);
    });

    // Where the window is now, while the output is cast: it moves, leaves the screen, closes.
    s->follow.setInterval(followMs);
    QObject::connect(&s->follow, &QTimer::timeout, &s->main, [weak, locate = m_locate, window] {
        auto s = weak.lock();
        if (!s) return;
        if (s->stayed()) return s->look(s);
        s->sinceLocated.start();
        const Place where = locate(window);
        if (where.kind == Place::Kind::gone) return s->stop(Stop::windowClosed, {});
        {
            std::lock_guard lock(s->mutex);
            const QRectF now = where.kind == Place::Kind::shown ? where.frame : QRectF();
            if (now != s->frame && !now.isEmpty()) s->recut = true;
            s->frame = now;
        }
        s->look(s);
    });
    s->follow.start();
    return std::shared_ptr<void>(new int(0), [s](int* p) mutable {
        delete p;
        s->ended = true;
        s->follow.stop();
        s->settle();
        std::shared_ptr<PipeWireCast> pipe;
        std::shared_ptr<PortalScreenCast> cast;
        {
            std::lock_guard lock(s->mutex);
            pipe = std::move(s->pipe);
            cast = std::move(s->cast);
        }
        // The stream before its session; the picture goes from the host with it.
        pipe.reset();
        cast.reset();
        std::lock_guard lock(s->mutex);
        s->drawn.reset();
        for (const auto& [id, fd] : s->fds)
            if (fd >= 0) ::close(fd);
        s->fds.clear();
    });
}
