#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// One call of a desktop portal's method that answers through a Request object's Response
// signal. The request's path is known before the call (its handle token), so the answer is
// listened for first and can't come before anyone listens. Blocking: the answer is awaited in
// an event loop of the calling thread, at most `timeoutMs`, and no longer than until the app
// quits (its aboutToQuit); a request left unanswered is closed.
namespace PortalRequest {
struct Answer {
    // The portal's response code: 0 done, 1 cancelled by the user, 2 anything else; none when
    // the call failed or no answer came in time.
    std::optional<uint> code;
    QVariantMap results;
    // Why there is no code, in words: the call's error, the wait that ran out, the app's quit.
    QString error;
    bool timedOut = false;
};

inline const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Calls `method` of `interface` with `arguments` and, last, `options` with a fresh handle token.
Answer call(QDBusConnection bus, const QString& service, const QString& interface, const QString& method,
            const QVariantList& arguments, QVariantMap options, int timeoutMs);

// Whether the portal on `bus` offers `interface` (it answers the interface's version).
bool offers(QDBusConnection bus, const QString& service, const QString& interface);
// One property of a portal interface; invalid when it doesn't answer.
QVariant property(QDBusConnection bus, const QString& service, const QString& interface, const QString& name);

// How long a portal method's own reply may take (not its Response).
constexpr int callTimeoutMs = 10000;
} // namespace PortalRequest
