/*
 * Turns a portal method whose answer arrives later as a D-Bus signal into one blocking function.
 * call() subscribes a ResponseWaiter on its stack to the request's path, sends the method, then
 * runs the waiter's event loop until an answer, the timer or the app's quit ends it. Waiters in
 * their loops are listed in a set shared between threads under g_mutex, which abandonAll() walks
 * when the application is about to quit. property() and offers() make plain blocking calls and
 * need no waiter.
 */
#include "Platform/Linux/PortalRequest.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// Atomic, as calls may run on several worker threads at once and two requests must not share a
// path.
QAtomicInteger<quint64> g_tokens = 0;

// The one answer of a portal request.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QVariantMap results;
    QEventLoop loop;
    std::atomic<bool> abandoned = false;

public slots:
    void response(uint answer, const QVariantMap& values)
    {
        if (code) return;
        code = answer;
        results = values;
        loop.quit();
    }
};
// The waits in progress. An app that quits ends them all, and no new one starts: a worker left
// waiting for a chooser held the quit up until the chooser was answered or its wait ran out.
std::mutex g_mutex;
// Not owned: these point into the stack frames of call(), so each has to be erased before its call
// returns. g_mutex also guards the two variables below.
std::set<ResponseWaiter*> g_waiting;
QCoreApplication* g_watched = nullptr;
bool g_quitting = false;

void abandonAll()
{
    std::lock_guard lock(g_mutex);
    g_quitting = true;
    for (ResponseWaiter* w : g_waiting) {
        w->abandoned = true;
        // Quit in the waiter's own thread; a waiter leaves the set before it goes.
        QMetaObject::invokeMethod(&w->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

// False once the app quits.
bool enter(ResponseWaiter* waiter)
{
    std::lock_guard lock(g_mutex);
    QCoreApplication* app = QCoreApplication::instance();
    // Connected once per application object. A new one also clears the quit flag an earlier one
    // left, so its requests aren't refused.
    if (app && app != g_watched) {
        g_watched = app;
        g_quitting = false;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &abandonAll, Qt::DirectConnection);
        // A later application may be built at the same address; without the pointer cleared it
        // would look already watched, and its quit would go unnoticed.
        QObject::connect(app, &QObject::destroyed, [app] {
            std::lock_guard lock(g_mutex);
            if (g_watched == app) g_watched = nullptr;
        });
    }
    if (g_quitting) return false;
    g_waiting.insert(waiter);
    return true;
}

// Lets call() refuse before anything is sent. enter() looks at the flag again, since the quit may
// begin while the method's reply is awaited.
bool quitting()
{
    std::lock_guard lock(g_mutex);
    return g_quitting && g_watched == QCoreApplication::instance();
}

void leave(ResponseWaiter* waiter)
{
    std::lock_guard lock(g_mutex);
    g_waiting.erase(waiter);
}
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
    if (quitting()) {
        out.error = QStringLiteral("Kettlewing is quitting.");
        return out;
    }
    // In process 4711, on connection ":1.42", the third token is "kettlewing4711_3" and its path
    // ends in request/1_42/kettlewing4711_3. A path element can hold neither colon nor dot.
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
    // Replaces a handle_token the caller may have put in, as the path above is built from this
    // one.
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
        if (enter(&waiter)) {
            // Neither quit is lost if it comes before exec(): the timer and the queued call from
            // abandonAll() are both handled once the loop runs. The reply may already have taken
            // callTimeoutMs, so a timeoutMs of 30000 can mean 40 s in all.
            QTimer::singleShot(timeoutMs, &waiter.loop, &QEventLoop::quit);
            waiter.loop.exec();
            leave(&waiter);
        } else {
            // The quit began during the call: the request is closed below just like one that timed
            // out.
            waiter.abandoned = true;
        }
    }
    listen(requestPath, false);
    if (!waiter.code) {
        // Also takes the desktop's dialog away.
        bus.call(
            QDBusMessage::createMethodCall(service, requestPath, requestInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
        out.timedOut = !waiter.abandoned;
        out.error = waiter.abandoned ? QStringLiteral("Kettlewing is quitting.")
                                     : QStringLiteral("The desktop didn't answer in time.");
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
    // Get wraps the value in a D-Bus variant, which is taken off here.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

bool offers(QDBusConnection bus, const QString& service, const QString& interface)
{
    return property(bus, service, interface, QStringLiteral("version")).isValid();
}
} // namespace PortalRequest

#include "PortalRequest.moc"
