#include "Platform/Linux/X11WindowCapture.h"

#include "Platform/Linux/X11Capture.h"
#include "Platform/Linux/X11Presenter.h"
#include "Platform/Linux/XcbReply.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <type_traits>
#include <utility>
#include <vector>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

using X11Capture::formatOf;
using X11Capture::Formats;
using X11Capture::namePixmap;
using X11Capture::read;
using Conn = X11Capture::Connection;
using SharedImage = X11Capture::SharedImage;

struct WindowInfo {
    QSize size;
    quint8 depth = 0;
    xcb_visualid_t visual = 0;
};

// The window's size and depth while it is on screen (or, with `mapped` false, while it exists).
std::optional<WindowInfo> viewable(xcb_connection_t* c, xcb_window_t window, QString* why = nullptr,
                                   bool mapped = true)
{
    auto attributes = take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    auto geometry = take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry) {
        if (why) *why = QStringLiteral("That window is gone.");
        return std::nullopt;
    }
    if (mapped && attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        if (why) *why = QStringLiteral("That window isn't on screen.");
        return std::nullopt;
    }
    return WindowInfo{QSize(geometry->width, geometry->height), geometry->depth, attributes->visual};
}

// Whether the compositing manager of the default screen keeps every window's whole picture.
bool composited(xcb_connection_t* c)
{
    static const char name[] = "_NET_WM_CM_S0";
    auto atom = take(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    auto owner = take(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

// Whether part of the window lies off the screen or under another mapped top-level window: with
// no compositing manager those parts were never kept, and the window's picture holds them only
// once its client has answered the exposure its redirection brings.
bool partlyHidden(xcb_connection_t* c, xcb_window_t window, QSize size, const xcb_screen_t& screen)
{
    const xcb_window_t root = screen.root;
    auto origin =
        take(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!origin) return false;
    const QRect rect(origin->dst_x, origin->dst_y, size.width(), size.height());
    if (!QRect(0, 0, screen.width_in_pixels, screen.height_in_pixels).contains(rect)) return true;
    // The top-level window that holds it (the window manager's frame), then those above it.
    xcb_window_t top = window;
    for (int depth = 0; depth < 16; ++depth) {
        auto tree = take(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree) return false;
        if (tree->parent == root || tree->parent == XCB_NONE) break;
        top = tree->parent;
    }
    auto tree = take(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int at = count;
    for (int i = 0; i < count; ++i)
        if (children[i] == top) at = i;
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> above;
    for (int i = at + 1; i < count; ++i)
        above.emplace_back(xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]));
    bool hidden = false;
    for (const auto& [attributesCookie, geometryCookie] : above) {
        auto attributes = take(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        auto geometry = take(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geometry->border_width;
        hidden = hidden ||
                 QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border)
                     .intersects(rect);
    }
    return hidden;
}

// Waits until the client has painted the window again: its first change, then a quiet spell, or
// the limit when nothing comes.
void waitForRepaint(const Conn& conn, xcb_window_t window)
{
    constexpr qint64 limitMs = 500, quietMs = 40;
    xcb_connection_t* c = conn.c;
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);
    QElapsedTimer clock;
    clock.start();
    qint64 changed = -1;
    for (;;) {
        const qint64 until = changed < 0 ? limitMs : std::min(limitMs, changed + quietMs);
        const qint64 now = clock.elapsed();
        if (now >= until || xcb_connection_has_error(c)) break;
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&readable, 1, int(until - now));
            event = xcb_poll_for_event(c);
        }
        if (!event) continue;
        if ((event->response_type & 0x7f) == conn.damageEvent + XCB_DAMAGE_NOTIFY) {
            changed = clock.elapsed();
            xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            xcb_flush(c);
        }
        std::free(event);
    }
    xcb_damage_destroy(c, damage);
}

} // namespace

struct X11WindowCapture::State {
    QByteArray display;
    std::shared_ptr<Streams> streams;
    std::atomic<quint64> framesRead{0};
    std::atomic<quint64> framesShown{0};
};

// The live streams, on one connection of the main thread.
class X11WindowCapture::Streams : public QObject, public std::enable_shared_from_this<Streams> {
public:
    struct Stream {
        xcb_window_t window = 0;
        QRect source;
        int intervalMs = 33;
        Listener listener;
        xcb_damage_damage_t damage = 0;
        QImage::Format format = QImage::Format_RGB32;
        QSize size;
        QElapsedTimer last;
        QTimer pending;
        std::unique_ptr<SharedImage> shared;
        // The last frame, written again in place where it changed.
        QImage frame;
        // The window's picture, named again when the server makes it anew (a map, a resize).
        xcb_pixmap_t pixmap = 0;
        // The next frame is read whole: the first, after a resize or a return to the screen.
        bool whole = true;
        bool stopped = false;
    };

    // A picture the server draws itself: the window's picture, scaled as it is read, into the
    // host, keeping the last picture while the window is away.
    struct Shown {
        xcb_window_t window = 0;
        QRect source;
        int intervalMs = 33;
        PresentListener listener;
        xcb_damage_damage_t damage = 0;
        QSize size;
        std::uint32_t format = 0;
        bool alpha = false;
        std::unique_ptr<X11Presenter> out;
        // The window's picture, named again when the server makes it anew (a map, a resize).
        xcb_pixmap_t pixmap = 0;
        xcb_render_picture_t picture = 0;
        // Window pixels changed since the last drawing.
        QRect changed;
        QElapsedTimer last;
        QTimer pending;
        bool whole = true;
        bool stopped = false;
    };

    Streams(const QByteArray& display, std::weak_ptr<State> state)
        : m_conn(std::make_unique<Conn>(display)), m_state(std::move(state))
    {
        if (!m_conn->ok()) return;
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn->c), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    ~Streams() override
    {
        if (m_notifier) {
            // May go from inside the notifier's own signal.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
        }
    }

    std::shared_ptr<Stream> start(xcb_window_t window, const QRect& source, int maxFps, Listener listener,
                                  QString* error)
    {
        xcb_connection_t* c = m_conn->c;
        if (!m_conn->ok()) return fail(error, QStringLiteral("Can't reach the X display."));
        if (!m_conn->composite || !m_conn->damage)
            return fail(
                error, QStringLiteral("This X server can't show one window alone (no Composite or Damage)."));
        QString why;
        const auto info = viewable(c, window, &why);
        if (!info) return fail(error, why);
        const auto format = formatOf(c, info->depth);
        if (!format)
            return fail(error,
                        QStringLiteral("That window's colours can't be read (depth %1).").arg(info->depth));
        redirect(window);
        int code = 0;
        const xcb_pixmap_t probe = namePixmap(c, window, &code);
        if (!probe) {
            unredirect(window);
            return fail(error,
                        QStringLiteral("The X server refused to show that window (error %1).").arg(code));
        }
        xcb_free_pixmap(c, probe);

        auto s = std::make_shared<Stream>();
        s->window = window;
        s->source = source;
        s->intervalMs = 1000 / std::clamp(maxFps, 1, 240);
        s->listener = std::move(listener);
        s->format = *format;
        s->size = info->size;
        s->pending.setSingleShot(true);
        std::weak_ptr<Stream> weak = s;
        QObject::connect(&s->pending, &QTimer::timeout, this, [this, weak] {
            if (auto s = weak.lock()) pull(*s);
        });
        s->damage = watch(window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        m_streams.push_back(s);
        // The first frame comes from the event loop, never from inside the caller's call.
        s->pending.start(0);
        scheduleRead();
        return s;
    }

    // Changes to the window's contents and its map, resize and end, from now on.
    xcb_damage_damage_t watch(xcb_window_t window, std::uint8_t level)
    {
        xcb_connection_t* c = m_conn->c;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, window, level);
        xcb_flush(c);
        return damage;
    }

    void drop(Stream* s)
    {
        std::erase_if(m_streams, [&](const auto& other) { return other.get() == s; });
        const bool stopped = std::exchange(s->stopped, true);
        s->pending.stop();
        if (!m_conn->ok()) return;
        if (!stopped) {
            forgetPixmap(*s);
            xcb_damage_destroy(m_conn->c, s->damage);
            unredirect(s->window);
            if (!watched(s->window)) {
                const std::uint32_t none = 0;
                xcb_change_window_attributes(m_conn->c, s->window, XCB_CW_EVENT_MASK, &none);
            }
            xcb_flush(m_conn->c);
        }
    }
    bool empty() const { return m_streams.empty() && m_shown.empty(); }

    std::shared_ptr<Shown> present(xcb_window_t window, const QRect& source, xcb_window_t host,
                                   const QRect& area, int maxFps, PresentListener listener, QString* error)
    {
        xcb_connection_t* c = m_conn->c;
        if (!m_conn->ok()) return fail<Shown>(error, QStringLiteral("Can't reach the X display."));
        if (!m_conn->composite || !m_conn->damage || !m_conn->render)
            return fail<Shown>(error, QStringLiteral("This X server can't draw one window into another (no "
                                                     "Composite, Damage or Render)."));
        QString why;
        const auto info = viewable(c, window, &why);
        if (!info) return fail<Shown>(error, why);
        if (!m_formats) m_formats = std::make_unique<Formats>(c);
        const auto format = m_formats->byVisual.find(info->visual);
        if (format == m_formats->byVisual.end())
            return fail<Shown>(
                error, QStringLiteral("That window's colours can't be drawn (depth %1).").arg(info->depth));
        if (m_conn->fixes && !m_nowhere) {
            m_nowhere = xcb_generate_id(c);
            xcb_xfixes_create_region(c, m_nowhere, 0, nullptr);
        }
        auto out = X11Presenter::into(c, *m_formats, host, area, m_nowhere, error);
        if (!out) return nullptr;
        redirect(window);
        int code = 0;
        const xcb_pixmap_t pixmap = namePixmap(c, window, &code);
        if (!pixmap) {
            unredirect(window);
            return fail<Shown>(
                error, QStringLiteral("The X server refused to show that window (error %1).").arg(code));
        }

        auto s = std::make_shared<Shown>();
        s->window = window;
        s->source = source;
        s->intervalMs = 1000 / std::clamp(maxFps, 1, 240);
        s->listener = std::move(listener);
        s->size = info->size;
        s->format = format->second;
        s->alpha = m_formats->alpha[format->second];
        s->out = std::move(out);
        s->pixmap = pixmap;
        s->pending.setSingleShot(true);
        std::weak_ptr<Shown> weak = s;
        QObject::connect(&s->pending, &QTimer::timeout, this, [this, weak] {
            if (auto s = weak.lock()) draw(*s);
        });

        // Every growth of what changed is told, so nothing is asked of the server per frame.
        s->damage = watch(window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        m_shown.push_back(s);
        s->pending.start(0);
        scheduleRead();
        return s;
    }

    void place(Shown& s, const QRect& area)
    {
        if (s.stopped || !m_conn->ok()) return;
        if (s.out->place(area)) {
            if (s.picture) s.out->aim(s.picture, from(s));
            s.whole = true;
            s.pending.stop();
            draw(s);
        }
        xcb_flush(m_conn->c);
    }

    void drop(Shown* s)
    {
        std::erase_if(m_shown, [&](const auto& other) { return other.get() == s; });
        if (std::exchange(s->stopped, true)) return;
        s->pending.stop();
        if (!m_conn->ok()) return;
        release(*s);
        if (!watched(s->window)) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(m_conn->c, s->window, XCB_CW_EVENT_MASK, &none);
        }
        xcb_flush(m_conn->c);
    }

private:
    template <typename S = Stream> std::shared_ptr<S> fail(QString* error, const QString& why)
    {
        if (error) *error = why;
        return nullptr;
    }

    bool watched(xcb_window_t window) const
    {
        return std::any_of(m_streams.begin(), m_streams.end(),
                           [&](const auto& o) { return o->window == window; }) ||
               std::any_of(m_shown.begin(), m_shown.end(),
                           [&](const auto& o) { return o->window == window; });
    }

    void forgetPicture(Shown& s)
    {
        if (s.picture) xcb_render_free_picture(m_conn->c, s.picture);
        if (s.pixmap) xcb_free_pixmap(m_conn->c, s.pixmap);
        s.picture = 0;
        s.pixmap = 0;
    }

    // The window may be gone, and the host with our window in it; the server then answers
    // with errors nobody waits for.
    void release(Shown& s)
    {
        s.pending.stop();
        xcb_connection_t* c = m_conn->c;
        forgetPicture(s);
        s.out.reset();
        xcb_damage_destroy(c, s.damage);
        unredirect(s.window);
    }

    QRect from(const Shown& s) const
    {
        const QRect whole(QPoint(0, 0), s.size);
        return s.source.isEmpty() ? whole : s.source;
    }

    void draw(Shown& s)
    {
        if (s.stopped) return;
        xcb_connection_t* c = m_conn->c;
        // Changes from here on come as a new notice; the ones before are drawn now.
        xcb_damage_subtract(c, s.damage, XCB_NONE, XCB_NONE);
        s.last.restart();
        const QRect r = from(s);
        const QRect changed = s.whole ? r : s.changed & r;
        s.changed = QRect();
        if (changed.isEmpty() || s.out->size().isEmpty()) {
            xcb_flush(c);
            return;
        }
        if (!s.pixmap) {
            s.pixmap = namePixmap(c, s.window);
            // Replies may have left events where the socket notifier can't see them.
            scheduleRead();
            // Refused while the window is being unmapped or destroyed: its notice follows.
            if (!s.pixmap) {
                s.whole = true;
                return;
            }
        }
        if (!s.picture) {
            s.picture = xcb_generate_id(c);
            // The edge pixels stretch out, so the blend at the picture's border has no black in it.
            const std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
            xcb_render_create_picture(c, s.picture, s.pixmap, s.format, XCB_RENDER_CP_REPEAT, &pad);
            s.out->aim(s.picture, r);
        }
        const QRect d = s.out->draw(s.picture, r, changed, s.whole, s.alpha);
        s.whole = false;
        xcb_flush(c);
        if (d.isEmpty()) return;
        if (auto state = m_state.lock()) ++state->framesShown;
        const auto self = shared_from_this();
        if (s.listener.shown) s.listener.shown(d, 1);
    }

    // Automatic redirection: the server keeps painting the window on screen, and keeps a
    // picture of it even where other windows cover it.
    void redirect(xcb_window_t window)
    {
        if (m_redirects[window]++ == 0)
            xcb_composite_redirect_window(m_conn->c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    void unredirect(xcb_window_t window)
    {
        auto it = m_redirects.find(window);
        if (it == m_redirects.end()) return;
        if (--it->second == 0) {
            xcb_composite_unredirect_window(m_conn->c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            m_redirects.erase(it);
        }
    }

    void scheduleRead()
    {
        if (m_readScheduled) return;
        m_readScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { readEvents(); }, Qt::QueuedConnection);
    }

    void readEvents()
    {
        // A listener may drop the last stream, and with it this object.
        const auto self = shared_from_this();
        m_readScheduled = false;
        xcb_connection_t* c = m_conn->c;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            handle(e);
            std::free(e);
        }
        if (xcb_connection_has_error(c)) {
            m_notifier->setEnabled(false);
            const auto all = m_streams;
            for (const auto& s : all)
                stop(*s, Stop::failed, QStringLiteral("The connection to the X display was lost."));
            const auto shown = m_shown;
            for (const auto& s : shown)
                stop(*s, Stop::failed, QStringLiteral("The connection to the X display was lost."));
        }
    }

    void handle(xcb_generic_event_t* e)
    {
        const quint8 type = e->response_type & 0x7f;
        // Copies: a listener called from here may drop its stream.
        const auto streams = m_streams;
        const auto shown = m_shown;
        if (type == m_conn->damageEvent + XCB_DAMAGE_NOTIFY) {
            auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            for (const auto& s : streams)
                if (s->damage == d->damage) request(*s);
            for (const auto& s : shown)
                if (s->damage == d->damage) {
                    s->changed |= QRect(d->area.x, d->area.y, d->area.width, d->area.height);
                    request(*s);
                }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto window = reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window;
            stopAll(window, Stop::windowClosed);
        } else if (type == XCB_MAP_NOTIFY) {
            // Back from being minimised or from another workspace: its picture is read again
            // (an unmapped window has none, so the stream only waited).
            const auto window = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
            for (const auto& s : streams)
                if (s->window == window) {
                    s->whole = true;
                    request(*s);
                }
            for (const auto& s : shown)
                if (s->window == window) {
                    forgetPicture(*s);
                    s->whole = true;
                    request(*s);
                }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* cfg = reinterpret_cast<xcb_configure_notify_event_t*>(e);
            for (const auto& s : streams)
                if (s->window == cfg->window) {
                    s->whole = s->whole || s->size != QSize(cfg->width, cfg->height);
                    s->size = QSize(cfg->width, cfg->height);
                    request(*s);
                }
            for (const auto& s : shown)
                if (s->window == cfg->window && s->size != QSize(cfg->width, cfg->height)) {
                    s->size = QSize(cfg->width, cfg->height);
                    forgetPicture(*s);
                    s->whole = true;
                    request(*s);
                }
        } else if (type == XCB_EXPOSE) {
            auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
            for (const auto& s : shown)
                if (s->out && !s->stopped && s->out->expose(*x)) xcb_flush(m_conn->c);
        }
    }

    void stopAll(xcb_window_t window, Stop why)
    {
        const auto all = m_streams;
        for (const auto& s : all)
            if (s->window == window) stop(*s, why, {});
        const auto shown = m_shown;
        for (const auto& s : shown)
            if (s->window == window) stop(*s, why, {});
    }

    void stop(Shown& s, Stop why, const QString& detail)
    {
        if (s.stopped) return;
        s.stopped = true;
        if (m_conn->ok()) {
            release(s);
            xcb_flush(m_conn->c);
        }
        if (s.listener.stopped) s.listener.stopped(why, detail);
    }

    void stop(Stream& s, Stop why, const QString& detail)
    {
        if (s.stopped) return;
        s.stopped = true;
        s.pending.stop();
        if (m_conn->ok()) {
            // The window may be gone; the server then answers with errors nobody waits for.
            forgetPixmap(s);
            xcb_damage_destroy(m_conn->c, s.damage);
            unredirect(s.window);
            xcb_flush(m_conn->c);
        }
        if (s.listener.stopped) s.listener.stopped(why, detail);
    }

    // At most one frame per interval: a change inside it is read at its end.
    // A change after a quiet interval is read at once, not on another turn of the event loop.
    template <typename S> void request(S& s)
    {
        if (s.stopped || s.pending.isActive()) return;
        const qint64 since = s.last.isValid() ? s.last.elapsed() : s.intervalMs;
        if (since < s.intervalMs)
            s.pending.start(int(s.intervalMs - since));
        else if constexpr (std::is_same_v<S, Shown>)
            draw(s);
        else
            pull(s);
    }

    void pull(Stream& s)
    {
        if (s.stopped) return;
        xcb_connection_t* c = m_conn->c;
        const QRect whole(QPoint(0, 0), s.size);
        const QRect r = s.source.isEmpty() ? whole : s.source & whole;
        // Changes made from here on come as a new notice; those before it are what to read.
        const QRect damaged = takeDamage(s);
        s.last.restart();
        if (r.isEmpty()) return;
        const bool all = s.whole || s.frame.size() != r.size();
        // In frame pixels.
        const QRect changed =
            all ? QRect(QPoint(0, 0), r.size()) : damaged.translated(-r.topLeft()) & s.frame.rect();
        if (changed.isEmpty()) {
            scheduleRead();
            return;
        }
        if (all) forgetPixmap(s);
        if (!s.pixmap) s.pixmap = namePixmap(c, s.window);
        // Refused while the window is being unmapped or destroyed: its notice follows, and may
        // already wait where the socket notifier can't see it (the refusal was a round trip).
        if (!s.pixmap) {
            s.whole = true;
            scheduleRead();
            return;
        }
        const std::size_t bytes = std::size_t(changed.width()) * std::size_t(changed.height()) * 4;
        if (m_conn->shm && (!s.shared || s.shared->size() < bytes))
            s.shared = std::make_unique<SharedImage>(c, std::size_t(r.width()) * std::size_t(r.height()) * 4);
        const QImage part =
            read(c, s.pixmap, changed.translated(r.topLeft()), s.format, s.shared.get(), true);
        xcb_flush(c);
        // Replies may have left events where the socket notifier can't see them.
        scheduleRead();
        if (part.isNull()) {
            s.whole = true;
            return;
        }
        if (all) {
            if (s.frame.size() != r.size() || s.frame.format() != s.format || !s.frame.isDetached())
                s.frame = QImage(r.size(), s.format);
            s.whole = false;
        } else if (!s.frame.isDetached()) {
            // A listener that kept the last frame keeps it as it was.
            s.frame = s.frame.copy();
        }
        if (s.frame.isNull()) return;
        {
            const std::size_t row = std::size_t(changed.width()) * 4;
            for (int y = 0; y < changed.height(); ++y)
                std::memcpy(s.frame.scanLine(changed.y() + y) + std::size_t(changed.x()) * 4,
                            part.constScanLine(y), row);
        }
        if (auto state = m_state.lock()) ++state->framesRead;
        const auto self = shared_from_this();
        if (s.listener.frame) s.listener.frame(s.frame, changed);
    }

    void forgetPixmap(Stream& s)
    {
        if (s.pixmap && m_conn->ok()) xcb_free_pixmap(m_conn->c, s.pixmap);
        s.pixmap = 0;
    }

    // The bounds of what changed in the window since the last call, in window pixels, and the
    // damage emptied.
    QRect takeDamage(Stream& s)
    {
        xcb_connection_t* c = m_conn->c;
        if (s.whole || !m_conn->fixes) {
            xcb_damage_subtract(c, s.damage, XCB_NONE, XCB_NONE);
            return QRect(QPoint(0, 0), s.size);
        }
        if (!m_region) {
            m_region = xcb_generate_id(c);
            xcb_xfixes_create_region(c, m_region, 0, nullptr);
        }
        xcb_damage_subtract(c, s.damage, XCB_NONE, m_region);
        auto reply = take(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, m_region), nullptr));
        if (!reply) return QRect(QPoint(0, 0), s.size);
        const auto& e = reply->extents;
        return QRect(e.x, e.y, e.width, e.height);
    }

    std::unique_ptr<Conn> m_conn;
    std::weak_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<std::shared_ptr<Stream>> m_streams;
    std::vector<std::shared_ptr<Shown>> m_shown;
    std::unique_ptr<Formats> m_formats;
    // An empty region: our windows inside a host take no input.
    xcb_xfixes_region_t m_nowhere = 0;
    std::map<xcb_window_t, int> m_redirects;
    // Where the damage taken from a window is put to be read.
    xcb_xfixes_region_t m_region = 0;
    bool m_readScheduled = false;
};

X11WindowCapture::X11WindowCapture(QByteArray display) : m_state(std::make_shared<State>())
{
    m_state->display = std::move(display);
}

X11WindowCapture::~X11WindowCapture() = default;

quint64 X11WindowCapture::framesRead() const
{
    return m_state->framesRead;
}

quint64 X11WindowCapture::framesShown() const
{
    return m_state->framesShown;
}

std::optional<QSize> X11WindowCapture::size(quint32 window)
{
    Conn conn(m_state->display);
    if (!conn.ok()) return std::nullopt;
    const auto info = viewable(conn.c, window);
    if (!info) return std::nullopt;
    return info->size;
}

QImage X11WindowCapture::still(quint32 window, int width)
{
    Conn conn(m_state->display);
    if (!conn.ok() || !conn.composite) return {};
    const auto info = viewable(conn.c, window);
    if (!info || info->size.isEmpty()) return {};
    const auto format = formatOf(conn.c, info->depth);
    if (!format) return {};
    // Decided before the redirection, which makes the window's picture whole.
    const bool repaint = conn.damage && conn.screen && !composited(conn.c) &&
                         partlyHidden(conn.c, window, info->size, *conn.screen);
    // Released with the connection.
    xcb_composite_redirect_window(conn.c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Parts that were hidden hold nothing of the window until its client draws them.
    if (repaint) waitForRepaint(conn, window);
    const xcb_pixmap_t pixmap = namePixmap(conn.c, window);
    if (!pixmap) return {};
    const QRect whole(QPoint(0, 0), info->size);
    std::unique_ptr<SharedImage> shared;
    if (conn.shm)
        shared = std::make_unique<SharedImage>(conn.c, std::size_t(whole.width()) * whole.height() * 4);
    QImage picture = read(conn.c, pixmap, whole, *format, shared.get());
    xcb_free_pixmap(conn.c, pixmap);
    if (picture.isNull()) return {};
    ++m_state->framesRead;
    if (width > 0 && width != picture.width())
        picture = picture.scaledToWidth(width, Qt::SmoothTransformation);
    return picture;
}

namespace {
// Ends one stream or picture; the last one closes the connection.
template <typename Item>
void letGo(const std::weak_ptr<X11WindowCapture::State>& weakState,
           const std::weak_ptr<X11WindowCapture::Streams>& weakStreams, std::shared_ptr<Item>& item)
{
    auto streams = weakStreams.lock();
    if (!streams) return;
    streams->drop(item.get());
    item.reset();
    if (auto state = weakState.lock(); state && streams->empty() && state->streams == streams)
        state->streams.reset();
}
} // namespace

std::shared_ptr<void> X11WindowCapture::stream(quint32 window, const QRect& source, int maxFps,
                                               Listener listener, QString* error)
{
    if (!m_state->streams) m_state->streams = std::make_shared<Streams>(m_state->display, m_state);
    auto s = m_state->streams->start(window, source, maxFps, std::move(listener), error);
    if (!s) {
        if (m_state->streams->empty()) m_state->streams.reset();
        return {};
    }
    // Dropping the handle ends the stream.
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<Streams> weakStreams = m_state->streams;
    return std::shared_ptr<void>(new int(0), [weakState, weakStreams, s](int* p) mutable {
        delete p;
        letGo(weakState, weakStreams, s);
    });
}

namespace {
class Presenting : public WindowCapture::Presentation {
public:
    Presenting(std::weak_ptr<X11WindowCapture::State> state, std::weak_ptr<X11WindowCapture::Streams> streams,
               std::shared_ptr<X11WindowCapture::Streams::Shown> shown)
        : m_state(std::move(state)), m_streams(std::move(streams)), m_shown(std::move(shown))
    {
    }
    ~Presenting() override { letGo(m_state, m_streams, m_shown); }
    void place(const QRect& area) override
    {
        if (auto streams = m_streams.lock()) streams->place(*m_shown, area);
    }

private:
    std::weak_ptr<X11WindowCapture::State> m_state;
    std::weak_ptr<X11WindowCapture::Streams> m_streams;
    std::shared_ptr<X11WindowCapture::Streams::Shown> m_shown;
};
} // namespace

std::unique_ptr<WindowCapture::Presentation> X11WindowCapture::present(quint32 window, const QRect& source,
                                                                       quint32 host, const QRect& area,
                                                                       int maxFps, PresentListener listener,
                                                                       QString* error)
{
    // Hosts are this application's windows: on another Qt platform their ids name no X window.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (error) *error = QStringLiteral("The window to draw into isn't on an X display.");
        return nullptr;
    }
    if (!m_state->streams) m_state->streams = std::make_shared<Streams>(m_state->display, m_state);
    auto s = m_state->streams->present(window, source, host, area, maxFps, std::move(listener), error);
    if (!s) {
        if (m_state->streams->empty()) m_state->streams.reset();
        return nullptr;
    }
    return std::make_unique<Presenting>(m_state, m_state->streams, std::move(s));
}
