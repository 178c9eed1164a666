#include "Platform/Linux/PortalRequest.h"

#include <QAtomicInteger>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <unistd.h>

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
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
} // namespace

namespace PortalRequest {
Answer call(QDBusConnection bus, const QString& service, const QString& interface, const QString& method,
            const QVariantList& arguments, QVariantMap options, int timeoutMs)
{
    Answer out;
    if (!bus.isConnected()) {
        out.error = QStringLiteral("The session bus doesn't answer.");
        return out;
    }
    const QString token = QStringLiteral("kettlewing%1_%2").arg(::getpid()).arg(++g_tokens);
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    QString requestPath = desktopPath + QStringLiteral("/request/") + sender + u'/' + token;
    ResponseWaiter waiter;
    const auto listen = [&](const QString& path, bool on) {
        return on ? bus.connect(service, path, requestInterface, QStringLiteral("Response"), &waiter,
                                SLOT(response(uint, QVariantMap)))
                  : bus.disconnect(service, path, requestInterface, QStringLiteral("Response"), &waiter,
                                   SLOT(response(uint, QVariantMap)));
    };
    if (!listen(requestPath, true)) {
        out.error = QStringLiteral("The desktop's answer can't be listened for.");
        return out;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, desktopPath, interface, method);
    options.insert(QStringLiteral("handle_token"), token);
    QVariantList all = arguments;
    all << options;
    message.setArguments(all);
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        listen(requestPath, false);
        out.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return out;
    }
    // A portal older than handle tokens names another path.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != requestPath) {
        listen(requestPath, false);
        requestPath = handle;
        listen(requestPath, true);
    }
    if (!waiter.code) {
        QTimer::singleShot(timeoutMs, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    listen(requestPath, false);
    if (!waiter.code) {
        bus.call(
            QDBusMessage::createMethodCall(service, requestPath, requestInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
        out.timedOut = true;
        out.error = QStringLiteral("The desktop didn't answer in time.");
        return out;
    }
    out.code = waiter.code;
    out.results = waiter.results;
    return out;
}

QVariant property(QDBusConnection bus, const QString& service, const QString& interface, const QString& name)
{
    if (!bus.isConnected()) return {};
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, desktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

bool offers(QDBusConnection bus, const QString& service, const QString& interface)
{
    return property(bus, service, interface, QStringLiteral("version")).isValid();
}
} // namespace PortalRequest

#include "PortalRequest.moc"
