/*
 * Walks the desktop portal through CreateSession, SelectSources and Start, and keeps the resulting
 * session as an object whose destructor closes it. open() sends each step through
 * PortalRequest::call and stops at the first that fails, worded by refusal(). The stream list that
 * Start answers with is unpacked from raw D-Bus data by streamsOf() and pairOf(). openRemote()
 * then fetches the PipeWire descriptor for the session that open() started.
 */
#include "Platform/Linux/PortalScreenCast.h"

#include "Platform/Linux/PortalRequest.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <fcntl.h>
#include <unistd.h>

namespace {
// A session's token is this process's alone: two casts at once (a mirror and the tape) each need
// their own.
QAtomicInteger<quint64> g_sessions = 0;
QString serviceName()
{
    return QString::fromLatin1(PortalScreenCast::service);
}
QString interfaceName()
{
    return QString::fromLatin1(PortalScreenCast::interface);
}

// A (ii) pair of a stream's properties.
std::optional<std::pair<int, int>> pairOf(const QVariant& value)
{
    // Structures nested in a property map arrive as an undecoded QDBusArgument; a missing property
    // is an invalid QVariant and ends here too.
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    // Has to be const: on a non-const QDBusArgument, beginStructure() picks the overload that
    // writes.
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::StructureType) return std::nullopt;
    int a = 0, b = 0;
    arg.beginStructure();
    arg >> a >> b;
    arg.endStructure();
    return std::pair{a, b};
}

QList<PortalScreenCast::Stream> streamsOf(const QVariant& value)
{
    QList<PortalScreenCast::Stream> out;
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType) return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        PortalScreenCast::Stream s;
        QVariantMap properties;
        arg.beginStructure();
        arg >> s.node >> properties;
        arg.endStructure();
        // Stays at (0, 0) when unsaid. Negative values are kept, as for a display left of the
        // origin at (-1920, 0).
        if (const auto p = pairOf(properties.value(QStringLiteral("position"))))
            s.position = {p->first, p->second};
        // A size with a side of 0 or less stays empty, which users of the stream take as unsaid.
        if (const auto p = pairOf(properties.value(QStringLiteral("size"))))
            if (p->first > 0 && p->second > 0) s.size = {p->first, p->second};
        s.sourceType = properties.value(QStringLiteral("source_type")).toUInt();
        out << s;
    }
    arg.endArray();
    return out;
}

QString refusal(const PortalRequest::Answer& answer, const QString& step)
{
    // `step` completes both sentences, so it has to be a bare verb phrase such as "take the
    // sources". One arg() call fills in both texts, so a "%1" inside the error's own words is left
    // alone.
    if (!answer.code)
        return QStringLiteral("The desktop's screen cast didn't %1 (%2).").arg(step, answer.error);
    if (*answer.code == 1) return QStringLiteral("The screen cast was cancelled.");
    return QStringLiteral("The desktop refused the screen cast (it wouldn't %1).").arg(step);
}
} // namespace

uint PortalScreenCast::availableSourceTypes(QDBusConnection bus)
{
    const QVariant types =
        PortalRequest::property(bus, serviceName(), interfaceName(), QStringLiteral("AvailableSourceTypes"));
    // The result is a set of bits: 3 means monitor and window.
    return types.isValid() ? types.toUInt() : 0;
}

std::unique_ptr<PortalScreenCast> PortalScreenCast::open(QDBusConnection bus, uint types, Cursor cursor,
                                                         QString* error, int timeoutMs)
{
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("The session bus doesn't answer, so the desktop can't be "
                                   "asked for the screen."));
    const PortalRequest::Answer created =
        PortalRequest::call(bus, serviceName(), interfaceName(), QStringLiteral("CreateSession"), {},
                            {{QStringLiteral("session_handle_token"),
                              QStringLiteral("kettlewing%1_cast%2").arg(::getpid()).arg(++g_sessions)}},
                            PortalRequest::callTimeoutMs);
    // An empty optional also differs from 0u, so this one test catches a failed or unanswered call
    // as well as the codes from 1 up.
    if (created.code != 0u) return fail(refusal(created, QStringLiteral("start")));
    const QString handle = created.results.value(QStringLiteral("session_handle")).toString();
    if (handle.isEmpty()) return fail(QStringLiteral("The desktop's screen cast named no session."));
    // Made before the remaining steps, so that each failure below closes the session through the
    // destructor.
    std::unique_ptr<PortalScreenCast> cast(new PortalScreenCast(bus, handle));
    const QVariant session = QVariant::fromValue(QDBusObjectPath(handle));

    const PortalRequest::Answer selected =
        PortalRequest::call(bus, serviceName(), interfaceName(), QStringLiteral("SelectSources"), {session},
                            {{QStringLiteral("types"), types},
                             {QStringLiteral("multiple"), false},
                             {QStringLiteral("cursor_mode"), uint(cursor)}},
                            PortalRequest::callTimeoutMs);
    if (selected.code != 0u) return fail(refusal(selected, QStringLiteral("take the sources")));

    // The desktop's chooser is open now, as long as the user takes.
    const PortalRequest::Answer started = PortalRequest::call(
        bus, serviceName(), interfaceName(), QStringLiteral("Start"), {session, QString()}, {}, timeoutMs);
    // Only Start gets the caller's timeout. With the default of 120000, open() can take 170 s: 20
    // for each of the first two steps (10 for the reply, 10 for the response) and 130 for this
    // one.
    if (started.code != 0u) return fail(refusal(started, QStringLiteral("begin")));
    cast->m_streams = streamsOf(started.results.value(QStringLiteral("streams")));
    // Callers take streams().front() unchecked, so an empty list must not get out.
    if (cast->m_streams.isEmpty()) return fail(QStringLiteral("The desktop's screen cast has no picture."));
    return cast;
}

PortalScreenCast::~PortalScreenCast()
{
    // The reply isn't awaited, so dropping a cast doesn't wait on the portal.
    m_bus.call(QDBusMessage::createMethodCall(serviceName(), m_session,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
}

// The descriptor comes in the method's own reply, with no Request object, so this bypasses
// PortalRequest::call and runs no event loop.
int PortalScreenCast::openRemote(QString* error) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), PortalRequest::desktopPath,
                                                       interfaceName(), QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, PortalRequest::callTimeoutMs);
    const QDBusUnixFileDescriptor fd =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().front().value<QDBusUnixFileDescriptor>()
            : QDBusUnixFileDescriptor();
    if (!fd.isValid()) {
        if (error)
            *error = QStringLiteral("The desktop handed over no way to the screen cast's pictures (%1).")
                         .arg(reply.errorMessage());
        return -1;
    }
    // The message's descriptor closes with it.
    return ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
}
