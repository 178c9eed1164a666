#include "Platform/Linux/PortalScreenGrab.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "Platform/ImageDecoder.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int callTimeoutMs = 10000;
QAtomicInteger<quint64> g_tokens = 0;

// The one answer of a portal request.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QVariantMap results;
    QEventLoop loop;

public slots:
    void response(uint answer, const QVariantMap& values)
    {
        if (code) return;
        code = answer;
        results = values;
        loop.quit();
    }
};

std::chrono::system_clock::time_point modified(const struct stat& st)
{
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}
} // namespace

PortalScreenGrab::PortalScreenGrab(std::shared_ptr<ImageDecoder> decoder, QString busAddress, QString service)
    : m_decoder(std::move(decoder)), m_busAddress(std::move(busAddress)), m_service(std::move(service)),
      m_connectionName(QStringLiteral("kettlewing-screenshot-%1").arg(quintptr(this)))
{
}

PortalScreenGrab::~PortalScreenGrab()
{
    if (!m_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

namespace {
QDBusConnection busFor(const QString& address, const QString& name)
{
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, name);
}
} // namespace

bool PortalScreenGrab::offered() const
{
    QDBusConnection bus = busFor(m_busAddress, m_connectionName);
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, desktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << screenshotInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

ScreenGrab::Outcome PortalScreenGrab::capture(const QList<Target>& targets, const QList<quintptr>&)
{
    if (targets.isEmpty()) return {};
    QDBusConnection bus = busFor(m_busAddress, m_connectionName);
    if (!bus.isConnected())
        return Outcome::failure(QStringLiteral("The session bus doesn't answer, so the desktop can't be "
                                               "asked for the screen."));
    // The request's path is known before the call: its answer is listened for first, so it
    // cannot come before anyone listens.
    const QString token = QStringLiteral("kettlewing%1_%2").arg(::getpid()).arg(++g_tokens);
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    QString requestPath = desktopPath + QStringLiteral("/request/") + sender + u'/' + token;
    ResponseWaiter waiter;
    const auto listen = [&](const QString& path, bool on) {
        return on ? bus.connect(m_service, path, requestInterface, QStringLiteral("Response"), &waiter,
                                SLOT(response(uint, QVariantMap)))
                  : bus.disconnect(m_service, path, requestInterface, QStringLiteral("Response"), &waiter,
                                   SLOT(response(uint, QVariantMap)));
    };
    if (!listen(requestPath, true))
        return Outcome::failure(QStringLiteral("The desktop's answer can't be listened for."));

    const auto askedAt = std::chrono::system_clock::now();
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, desktopPath, screenshotInterface,
                                                       QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        listen(requestPath, false);
        return Outcome::failure(
            QStringLiteral("The desktop offers no screen stills (%1).")
                .arg(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
    }
    // A portal older than handle tokens names another path.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != requestPath) {
        listen(requestPath, false);
        requestPath = handle;
        listen(requestPath, true);
    }
    if (!waiter.code) {
        QTimer::singleShot(m_timeoutMs, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    listen(requestPath, false);
    if (!waiter.code) {
        bus.call(
            QDBusMessage::createMethodCall(m_service, requestPath, requestInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
        return Outcome::failure(QStringLiteral("The desktop didn't hand over the screen in time."));
    }
    if (*waiter.code == 1) return Outcome::failure(QStringLiteral("The screen still was cancelled."));
    if (*waiter.code != 0)
        return Outcome::failure(QStringLiteral("The desktop refused the screen still or couldn't take it."));
    const QString uri = waiter.results.value(QStringLiteral("uri")).toString();
    if (uri.isEmpty()) return Outcome::failure(QStringLiteral("The desktop handed over no screen still."));
    const Picture picture = take(uri, askedAt, *m_decoder);
    if (picture.image.isNull()) return Outcome::failure(picture.error);
    return split(picture.image, targets);
}

PortalScreenGrab::Picture PortalScreenGrab::take(const QString& uri,
                                                 std::chrono::system_clock::time_point askedAt,
                                                 ImageDecoder& decoder)
{
    Picture out;
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        out.error =
            QStringLiteral("The desktop handed over the screen still somewhere other than a local file.");
        return out;
    }
    const std::filesystem::path file(url.toLocalFile().toStdString());
    if (!file.is_absolute() || !file.has_filename()) {
        out.error = QStringLiteral("The desktop handed over the screen still at no usable place.");
        return out;
    }
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        out.error = QStringLiteral("The screen still's folder can't be opened.");
        return out;
    }
    const std::string name = file.filename().string();
    struct stat seen {};
    StoredFile::Read read = StoredFile::readAt(folder, name, std::uintmax_t(maxFileBytes), &seen);
    if (!read.ok()) {
        ::close(folder);
        out.error =
            QStringLiteral("The screen still can't be read: %1.").arg(QString::fromStdString(read.reason()));
        return out;
    }
    // The portal runs as the user: a file of anyone else's was not written for us.
    if (seen.st_uid != ::geteuid()) {
        ::close(folder);
        out.error = QStringLiteral("The screen still belongs to another user, so it isn't used.");
        return out;
    }
    // Written for this call (a second's grace for the file system's clock), with no other name,
    // and still the same file under this name: only then is it removed.
    struct stat now {};
    if (modified(seen) + std::chrono::seconds(1) >= askedAt && seen.st_nlink == 1 &&
        ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == seen.st_dev &&
        now.st_ino == seen.st_ino)
        out.removed = ::unlinkat(folder, name.c_str(), 0) == 0;
    ::close(folder);
    ImageDecoder::Request request;
    request.maxFileBytes = maxFileBytes;
    request.maxPixels = maxPixels;
    ImageDecoder::Result picture = decoder.decodeData(QByteArray::fromStdString(read.bytes), request);
    if (!picture.ok() || picture.kind != ImageDecoder::Kind::raster) {
        out.error =
            picture.error.isEmpty() ? QStringLiteral("The screen still isn't a picture.") : picture.error;
        return out;
    }
    out.image = std::move(picture.image);
    return out;
}

ScreenGrab::Outcome PortalScreenGrab::split(const QImage& picture, const QList<Target>& targets)
{
    QRect desktop;
    for (const Target& t : targets)
        desktop |= t.desktop.isEmpty() ? t.frame : t.desktop;
    if (picture.isNull() || desktop.isEmpty())
        return Outcome::failure(QStringLiteral("The desktop handed over an empty screen still."));
    const double scale = double(picture.width()) / desktop.width();
    const double down = double(picture.height()) / desktop.height();
    // One pixel's rounding at either edge; any more and the picture is of something else.
    if (std::abs(scale - down) * desktop.height() > 1.5)
        return Outcome::failure(
            QStringLiteral("The desktop's screen still doesn't have the displays' shape."));
    Outcome out;
    for (const Target& t : targets) {
        const QSize size = Shot::pixelSize(t.frame.size(), scale);
        const QPoint corner(int(std::lround((t.frame.x() - desktop.x()) * scale)),
                            int(std::lround((t.frame.y() - desktop.y()) * scale)));
        const QRect part = QRect(corner, size) & picture.rect();
        if (part.isEmpty())
            return Outcome::failure(QStringLiteral("A display lies outside the desktop's screen still."));
        auto shot = Shot::fromImage(picture.copy(part), scale, t.frame, t.screen);
        if (!shot) return Outcome::failure(QStringLiteral("The desktop handed over an empty screen still."));
        out.shots.append(*shot);
    }
    return out;
}

#include "PortalScreenGrab.moc"
