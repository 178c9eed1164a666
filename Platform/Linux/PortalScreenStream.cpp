/*
 * Films a display by joining a portal session to its PipeWire stream. start() checks that displays
 * are offered, opens the cast, which may wait on the user, compares the chosen display with the
 * wanted area, and then has each buffer cut to that area by a callback. What it returns is a
 * handle: the stream and its session are let go when the last copy of it is dropped.
 */
#include "Platform/Linux/PortalScreenStream.h"

#include "Platform/Linux/CastPictures.h"
#include "Platform/Linux/PipeWireCast.h"
#include "Platform/Linux/PortalScreenCast.h"

#include <QDBusConnection>
#include <chrono>
#include <cmath>

namespace {
QDBusConnection busFor(const QString& address, const QString& name)
{
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, name);
}
} // namespace

PortalScreenStream::PortalScreenStream(QString busAddress)
    : m_busAddress(std::move(busAddress)),
      m_connectionName(QStringLiteral("kettlewing-cast-%1").arg(quintptr(this)))
{
}

PortalScreenStream::~PortalScreenStream()
{
    if (!m_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

std::shared_ptr<void> PortalScreenStream::start(const QRect& area, int maxFps, Listener listener,
                                                QString* error)
{
    QDBusConnection bus = busFor(m_busAddress, m_connectionName);
    // Asked first, so that no dialog opens where no display could be cast.
    if (!(PortalScreenCast::availableSourceTypes(bus) & PortalScreenCast::monitor)) {
        if (error) *error = QStringLiteral("The desktop's portal offers no screen casts of a display.");
        return {};
    }
    std::shared_ptr<PortalScreenCast> cast =
        PortalScreenCast::open(bus, PortalScreenCast::monitor, PortalScreenCast::Cursor::embedded, error);
    if (!cast) return {};
    const PortalScreenCast::Stream source = cast->streams().front();
    // The desktop's chooser may have picked another display than the one asked for.
    if (!source.size.isEmpty() && !QRect(source.position, source.size).intersects(area)) {
        if (error)
            *error =
                QStringLiteral("The display chosen in the desktop's dialog isn't the one being recorded.");
        return {};
    }
    const int fd = cast->openRemote(error);
    if (fd < 0) return {};

    struct Copy {
        CastPictures pictures;
        QRect area;
        QPoint position;
        QSize size;
    };
    auto copy = std::make_shared<Copy>();
    copy->area = area;
    copy->position = source.position;
    copy->size = source.size;
    auto frame = [copy, frameOut = std::move(listener.frame)](const QImage& buffer) {
        // The area in the monitor's pixels, which may be more than its points.
        const double scale = copy->size.isEmpty() ? 1.0 : double(buffer.width()) / copy->size.width();
        // For a monitor at (1920, 0), 1920 points wide, and a buffer 2880 wide, the scale is 1.5,
        // and an area at (2020, 100) of 400x300 becomes (150, 150) of 600x450.
        const QRect a = copy->area.translated(-copy->position);
        const QRect part(int(std::lround(a.x() * scale)), int(std::lround(a.y() * scale)),
                         int(std::lround(a.width() * scale)), int(std::lround(a.height() * scale)));
        const QImage* picture = copy->pictures.copy(buffer, part, nullptr);
        if (!picture) return;
        if (frameOut) frameOut(*picture, ScreenStream::steadySeconds());
    };
    std::shared_ptr<PipeWireCast> pipe =
        PipeWireCast::start(fd, source.node, maxFps, std::move(frame), std::move(listener.stopped), error);
    // Leaving here drops the last reference to the cast, which closes the session.
    if (!pipe) return {};
    // The stream goes before the session it belongs to.
    return std::shared_ptr<void>(new int(0), [pipe, cast](int* p) mutable {
        // The int only gives the shared pointer something to own, so that this deleter runs. The
        // captures are reset by hand because a lambda's captures are destroyed in no promised
        // order.
        delete p;
        pipe.reset();
        cast.reset();
    });
}
