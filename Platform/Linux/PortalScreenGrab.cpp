/*
 * Asks the portal for one picture of the whole desktop, reads it from the file the portal names,
 * and cuts it into one shot per display. capture() runs the steps in order: PortalRequest::call,
 * then take() for the file's checks, removal and decoding, then split() for the cutting. take()
 * and split() are static and depend on their arguments alone. A failure at any step ends the
 * capture with a worded reason, and shots already cut are not returned.
 */
#include "Platform/Linux/PortalScreenGrab.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "Platform/ImageDecoder.h"
#include "Platform/Linux/PortalRequest.h"

#include <QDBusConnection>
#include <QUrl>
#include <QVariantMap>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

std::chrono::system_clock::time_point modified(const struct stat& st)
{
    using namespace std::chrono;
    // Keeps the nanoseconds, so the file's time can be compared with the time of asking to
    // fractions of a second.
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}
} // namespace

// The object's address keeps the connection name apart from those of other live grabs: Qt hands
// back the existing connection for a name already in use.
PortalScreenGrab::PortalScreenGrab(std::shared_ptr<ImageDecoder> decoder, QString busAddress, QString service)
    : m_decoder(std::move(decoder)), m_busAddress(std::move(busAddress)), m_service(std::move(service)),
      m_connectionName(QStringLiteral("kettlewing-screenshot-%1").arg(quintptr(this)))
{
}

PortalScreenGrab::~PortalScreenGrab()
{
    // The session bus is shared by the whole process and isn't this object's to disconnect.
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
    return PortalRequest::offers(bus, m_service, screenshotInterface);
}

ScreenGrab::Outcome PortalScreenGrab::capture(const QList<Target>& targets, const QList<quintptr>&)
{
    if (targets.isEmpty()) return {};
    QDBusConnection bus = busFor(m_busAddress, m_connectionName);
    if (!bus.isConnected())
        return Outcome::failure(QStringLiteral("The session bus doesn't answer, so the desktop can't be "
                                               "asked for the screen."));
    // Taken before the call, as take() compares the file's time with it to tell whether the file
    // was written for this call.
    const auto askedAt = std::chrono::system_clock::now();
    const PortalRequest::Answer answer =
        PortalRequest::call(bus, m_service, screenshotInterface, QStringLiteral("Screenshot"), {QString()},
                            {{QStringLiteral("interactive"), false}}, m_timeoutMs);
    // Tested first, because a timeout leaves the code empty too and would get the wrong words
    // below.
    if (answer.timedOut)
        return Outcome::failure(QStringLiteral("The desktop didn't hand over the screen in time."));
    if (!answer.code)
        return Outcome::failure(
            QStringLiteral("The desktop offers no screen stills (%1).").arg(answer.error));
    if (*answer.code == 1) return Outcome::failure(QStringLiteral("The screen still was cancelled."));
    if (*answer.code != 0)
        return Outcome::failure(QStringLiteral("The desktop refused the screen still or couldn't take it."));
    const QString uri = answer.results.value(QStringLiteral("uri")).toString();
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
    // The folder is held open so that the reading, the second look and the removal all act in the
    // same directory, even if its path is renamed meanwhile. Each return from here on has to close
    // it.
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
    // Asked at 5.4 s, a file stamped 4.6 passes (5.6) and one stamped 4.3 doesn't (5.3). A file
    // that fails one of these tests is still used, but stays on disk. AT_SYMLINK_NOFOLLOW looks at
    // a link itself, not at the file it points to.
    if (modified(seen) + std::chrono::seconds(1) >= askedAt && seen.st_nlink == 1 &&
        ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == seen.st_dev &&
        now.st_ino == seen.st_ino)
        out.removed = ::unlinkat(folder, name.c_str(), 0) == 0;
    ::close(folder);
    ImageDecoder::Request request;
    request.maxFileBytes = maxFileBytes;
    request.maxPixels = maxPixels;
    // Decodes the bytes already read, since the name may be gone by now.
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
    // Also keeps the divisions below from a width or height of zero.
    if (picture.isNull() || desktop.isEmpty())
        return Outcome::failure(QStringLiteral("The desktop handed over an empty screen still."));
    const double scale = double(picture.width()) / desktop.width();
    // Two 1920x1080 displays side by side make a 3840x1080 desktop, and a 5760x1620 picture gives
    // 1.5 for both ratios. Their difference times the desktop's height is in picture rows: 1621
    // rows are off by 1 and pass, 1622 are off by 2 and fail.
    const double down = double(picture.height()) / desktop.height();
    // One pixel's rounding at either edge; any more and the picture is of something else.
    if (std::abs(scale - down) * desktop.height() > 1.5)
        return Outcome::failure(
            QStringLiteral("The desktop's screen still doesn't have the displays' shape."));
    Outcome out;
    for (const Target& t : targets) {
        const QSize size = Shot::pixelSize(t.frame.size(), scale);
        // Counted from the desktop's corner, which may be negative: at scale 1.5, a leftmost
        // display at x -1920 starts at 0 and its neighbour at x 0 starts at 2880.
        const QPoint corner(int(std::lround((t.frame.x() - desktop.x()) * scale)),
                            int(std::lround((t.frame.y() - desktop.y()) * scale)));
        // Clips what rounding pushes over the border, which QImage::copy would otherwise fill with
        // blank pixels.
        const QRect part = QRect(corner, size) & picture.rect();
        if (part.isEmpty())
            return Outcome::failure(QStringLiteral("A display lies outside the desktop's screen still."));
        auto shot = Shot::fromImage(picture.copy(part), scale, t.frame, t.screen);
        if (!shot) return Outcome::failure(QStringLiteral("The desktop handed over an empty screen still."));
        out.shots.append(*shot);
    }
    return out;
}
