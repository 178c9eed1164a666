#include "Platform/Linux/PortalWindowCapture.h"

#include "Platform/Linux/CastPictures.h"
#include "Platform/Linux/PipeWireCast.h"
#include "Platform/Linux/PortalScreenCast.h"
#include "Platform/RunningApps.h"

#include <QDBusConnection>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {
QDBusConnection busFor(const QString& address, const QString& name)
{
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, name);
}
} // namespace

// One stream: made on the main thread, its session opened on a worker, its frames copied on
// PipeWire's thread and handed over on the main thread.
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

    void copy(const QImage& buffer, const std::shared_ptr<Stream>& self)
    {
        QRect part;
        {
            std::lock_guard lock(mutex);
            if (whole) {
                part = buffer.rect();
            } else {
                if (frame.isEmpty()) return;
                const double scale = size.isEmpty() ? 1.0 : double(buffer.width()) / size.width();
                const QRectF f = frame.translated(-QPointF(position));
                part = QRect(int(std::lround(f.x() * scale)), int(std::lround(f.y() * scale)),
                             int(std::lround(f.width() * scale)), int(std::lround(f.height() * scale)));
            }
            if (!source.isEmpty()) part = source.translated(part.topLeft()) & part;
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
        if (listener.stopped) listener.stopped(why, detail);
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
        const Place where = locate(window);
        if (where.kind == Place::Kind::gone) return s->stop(Stop::windowClosed, {});
        std::lock_guard lock(s->mutex);
        s->frame = where.kind == Place::Kind::shown ? where.frame : QRectF();
    });
    s->follow.start();
    return std::shared_ptr<void>(new int(0), [s](int* p) mutable {
        delete p;
        s->ended = true;
        s->follow.stop();
        std::shared_ptr<PipeWireCast> pipe;
        std::shared_ptr<PortalScreenCast> cast;
        {
            std::lock_guard lock(s->mutex);
            pipe = std::move(s->pipe);
            cast = std::move(s->cast);
        }
        // The stream before its session.
        pipe.reset();
        cast.reset();
    });
}
