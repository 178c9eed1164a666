// A portal request still waiting for the desktop's answer (a chooser left open) when the app
// quits, against a portal of the test's own on a private bus that never answers. A binary of its
// own: once its application has quit, no request of that application waits again.
#include "Platform/Linux/PortalRequest.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {
// The well-known name the test's portal claims on its private bus, and an interface of the test's
// own that PortalRequest::call is pointed at.
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString interface = QStringLiteral("org.kettlewing.test.Silent");

// Polls the condition while running this thread's event loop, so calls to portal objects living
// here are dispatched during the wait. The short sleep keeps the loop from spinning when no events
// are pending. The condition is evaluated once more at the end, so one that comes true in the last
// round still counts.
bool waitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Takes every request and answers none.
class SilentPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kettlewing.test.Silent")
public:
    std::atomic<int> asked = 0;

public slots:
    QDBusObjectPath Ask(const QVariantMap& options, const QDBusMessage& message)
    {
        ++asked;
        // The path holds the caller's unique bus name without its colon and with dots turned to
        // underscores, then the caller's token: ":1.5" with the token "t" ends in "request/1_5/t".
        // Object paths admit neither colons nor dots.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(message.service().mid(1).replace(u'.', u'_'),
                                        options.value(QStringLiteral("handle_token")).toString()));
    }
};

// The requests' objects: counts the Close of each, as the desktop takes its dialog away then.
class Requests : public QDBusVirtualObject {
public:
    explicit Requests(QDBusConnection bus) : m_bus(std::move(bus)) {}
    std::atomic<int> closed = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Returning false leaves any other message to Qt as unhandled; only Close on the Request
        // interface is counted.
        if (message.interface() != u"org.freedesktop.portal.Request" || message.member() != u"Close")
            return false;
        ++closed;
        // A virtual object gets the raw message, so the reply has to be sent by hand.
        m_bus.send(message.createReply());
        return true;
    }

private:
    QDBusConnection m_bus;
};

// Makes one request from a worker while the calling thread serves the portal. `done` is set only
// after the call has returned, so a worker that had to be terminated leaves it false.
PortalRequest::Answer askOnAWorker(QDBusConnection bus, std::atomic<bool>& done)
{
    PortalRequest::Answer answer;
    QThread* worker = QThread::create([&] {
        // The request's own limit of ten minutes is far beyond the 30 s waited below, so a return
        // in time can't come from that limit.
        answer = PortalRequest::call(bus, service, interface, QStringLiteral("Ask"), {}, {}, 10 * 60 * 1000);
        done = true;
    });
    worker->start();
    // The portal is served here meanwhile.
    waitFor([&] { return worker->isFinished(); }, 30000);
    if (!worker->isFinished()) {
        ADD_FAILURE() << "the request still waits";
        worker->terminate();
    }
    // The answer is written on the worker, so it is read only after this join.
    worker->wait();
    delete worker;
    return answer;
}
} // namespace

TEST(PortalRequestAtQuit, theAppsQuitEndsAWaitInProgressClosesItsRequestAndNoNewOneIsMade)
{
    AccessibilityBus daemon;
    if (!daemon.start()) KW_UNAVAILABLE() << "dbus-daemon did not start";
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(daemon.address(), QStringLiteral("silent-portal"));
    ASSERT_TRUE(portalBus.isConnected());
    SilentPortal portal;
    Requests requests(portalBus);
    ASSERT_TRUE(
        portalBus.registerObject(PortalRequest::desktopPath, &portal, QDBusConnection::ExportAllSlots));
    // SubPath hands over every path below "/request", as the last parts depend on the caller's
    // name and token and aren't known here.
    ASSERT_TRUE(portalBus.registerVirtualObject(PortalRequest::desktopPath + QStringLiteral("/request"),
                                                &requests, QDBusConnection::SubPath));
    // The name is claimed after both objects are in place, so a caller that finds the portal finds
    // them too.
    ASSERT_TRUE(portalBus.registerService(service));
    QDBusConnection client = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("silent-client"));
    ASSERT_TRUE(client.isConnected());

    // The app quits while the desktop's question is open.
    std::atomic<bool> done = false;
    QTimer asking;
    asking.setInterval(10);
    QObject::connect(&asking, &QTimer::timeout, [&] {
        // Quits only once the question has reached the portal, so the worker is waiting for a
        // Response and not still on its way to ask.
        if (portal.asked == 1) QCoreApplication::quit();
    });
    PortalRequest::Answer answer;
    QThread* worker = QThread::create([&] {
        answer =
            PortalRequest::call(client, service, interface, QStringLiteral("Ask"), {}, {}, 10 * 60 * 1000);
        done = true;
    });
    worker->start();
    asking.start();
    // Serves the portal on this thread until the timer above quits the application.
    QCoreApplication::exec();
    asking.stop();
    // exec() has returned by now, so this wait runs the events itself and the Close can still be
    // dispatched here.
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 30000)) << "the request still waits after the quit";
    if (!done) worker->terminate();
    worker->wait();
    delete worker;
    EXPECT_FALSE(answer.code);
    // Neither a response code nor a timeout: the quit is what ended the wait.
    EXPECT_FALSE(answer.timedOut);
    EXPECT_EQ(answer.error, QStringLiteral("Kettlewing is quitting."));
    // Close is handled on this thread and may be dispatched after the worker has finished, hence a
    // wait and not a plain check.
    EXPECT_TRUE(waitFor([&] { return requests.closed == 1; }, 5000)) << "the desktop's question stayed open";

    // Asked after the quit: not asked at all.
    std::atomic<bool> again = false;
    const PortalRequest::Answer late = askOnAWorker(client, again);
    EXPECT_TRUE(again);
    // Still the one call from before the quit: the late request failed without reaching the
    // portal.
    EXPECT_EQ(portal.asked, 1);
    EXPECT_EQ(late.error, QStringLiteral("Kettlewing is quitting."));

    // Qt keeps a named connection open until it is disconnected by that name; letting the local
    // copies go isn't enough.
    QDBusConnection::disconnectFromBus(QStringLiteral("silent-client"));
    portalBus.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("silent-portal"));
}

#include "PortalQuitTest.moc"
