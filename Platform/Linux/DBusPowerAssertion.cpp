/*
 * Keeps the computer, and on request the display, awake by asking services over D-Bus without
 * waiting for them. Taking a hold creates a shared State, sends the first requests and returns;
 * each answer lowers `pending`, stores what it brought and calls settle(). Once the last answer is
 * in, settle() tries the next holder or tells the caller what is missing. Releasing marks the
 * State and gives back what is there; an answer still on its way finds the mark and gives back its
 * own part.
 */
#include "Platform/Linux/DBusPowerAssertion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString saverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString saverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString who = QStringLiteral("Kettlewing");

// Shared by the hold and the answers still on their way, so a late answer after a release
// gives back what it brought instead of leaking it.
struct State : std::enable_shared_from_this<State> {
    QDBusConnection system;
    QDBusConnection session;
    DBusPowerAssertion::LastResort lastResort;
    QString reason;
    bool keepDisplayOn = false;
    // Final once set, as is `refused`: settle() does nothing after either.
    bool released = false;
    bool refused = false;
    // Keeps settle() from asking the saver again after it refused, which would go round without
    // end.
    bool askedSaver = false;
    // Requests without an answer yet. Raised before the call goes out and lowered first thing in
    // the answer, so settle() sees the right number.
    int pending = 0;
    // This State's own copy of logind's descriptor; -1 for none.
    int lockFd = -1;
    std::optional<uint> cookie;
    std::shared_ptr<void> lastResortToken;
    PowerAssertion::RefusedHandler onRefused;

    State(QDBusConnection sys, QDBusConnection ses) : system(std::move(sys)), session(std::move(ses)) {}

    bool holdsSomething() const { return lockFd >= 0 || cookie.has_value() || lastResortToken; }

    // Each part is cleared as it is given back, so a second call is harmless: a release followed
    // by a late answer makes two. The UnInhibit message is sent without waiting for a reply.
    void giveBack()
    {
        if (lockFd >= 0) {
            ::close(lockFd);
            lockFd = -1;
        }
        if (cookie) {
            auto msg = QDBusMessage::createMethodCall(saverService, saverPath, saverInterface,
                                                      QStringLiteral("UnInhibit"));
            msg << *cookie;
            session.send(msg);
            cookie.reset();
        }
        lastResortToken.reset();
    }

    void askLogin();
    void askSaver();

    // Every answer is in: the display (when asked for) and the computer each need one holder,
    // tried in order; with nothing held at the end, the system refused.
    void settle()
    {
        // With two requests out, the first answer stops here because the other is still pending;
        // the last one runs the rest.
        if (pending > 0 || released || refused) return;
        // Example: the display isn't asked for and logind refuses. lockFd is -1, so the saver is
        // asked, and its answer leads back here with askedSaver set; without a cookie the last
        // resort is next.
        const bool needsSaver = keepDisplayOn || lockFd < 0;
        if (needsSaver && !cookie && !askedSaver && session.isConnected()) {
            askSaver();
            return;
        }
        if (needsSaver && !cookie && !lastResortToken && lastResort) lastResortToken = lastResort();
        if (holdsSomething()) {
            // Only the X screen saver is held off, not system sleep: said, as without a bus.
            if (lockFd < 0 && !cookie)
                if (auto handler = std::move(onRefused))
                    handler(PowerAssertion::onlyTheScreenProblem(keepDisplayOn));
            return;
        }
        // Set before the handler runs, so held() is already false for it. The handler is moved
        // into a local and so stays alive while it runs, even if it releases the hold, which sets
        // onRefused to null.
        refused = true;
        if (auto handler = std::move(onRefused)) handler(PowerAssertion::noServiceProblem());
    }
};

// The caller's end of the State. Destroying it releases the hold, while requests under way keep
// the State itself alive through their own shared_ptr.
class DBusHold : public PowerAssertion::Hold {
public:
    explicit DBusHold(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~DBusHold() override { release(); }

    // True from the start, while answers are still pending; it turns false on release or once
    // nothing could be held.
    bool held() const override { return !m_state->released && !m_state->refused; }
    bool keepsDisplayOn() const override { return m_state->keepDisplayOn; }
    void release() override
    {
        if (m_state->released) return;
        // The mark comes before giveBack(), and late answers check it. With the handler dropped,
        // nothing more is told about this hold.
        m_state->released = true;
        m_state->onRefused = nullptr;
        m_state->giveBack();
    }

private:
    std::shared_ptr<State> m_state;
};

// Passes on the answer of a call, an error reply too, so a failed request still lowers `pending`.
template <class OnReply> void whenAnswered(const QDBusPendingCall& call, OnReply onReply)
{
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, onReply = std::move(onReply)] {
                         onReply(*watcher);
                         // Drops the reply, and with it its copy of any descriptor, right away.
                         delete watcher;
                     });
}

// The State must already belong to a shared_ptr, or shared_from_this() throws.
void State::askLogin()
{
    auto msg =
        QDBusMessage::createMethodCall(loginService, loginPath, loginInterface, QStringLiteral("Inhibit"));
    msg << QStringLiteral("idle:sleep") << who << reason << QStringLiteral("block");
    ++pending;
    whenAnswered(system.asyncCall(msg), [state = shared_from_this()](QDBusPendingCallWatcher& w) {
        --state->pending;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = w;
        if (!reply.isError() && reply.value().isValid()) {
            // The reply closes its descriptor when it goes, so a copy is kept. Close-on-exec keeps
            // the copy out of started programs, which would otherwise prolong the lock. A failed
            // copy gives -1, which counts as no lock.
            state->lockFd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (state->released) state->giveBack();
        }
        state->settle();
    });
}

void State::askSaver()
{
    askedSaver = true;
    auto msg =
        QDBusMessage::createMethodCall(saverService, saverPath, saverInterface, QStringLiteral("Inhibit"));
    msg << who << reason;
    ++pending;
    whenAnswered(session.asyncCall(msg), [state = shared_from_this()](QDBusPendingCallWatcher& w) {
        --state->pending;
        QDBusPendingReply<uint> reply = w;
        if (!reply.isError()) {
            // The saver's number for this request; UnInhibit needs the same one.
            state->cookie = reply.value();
            if (state->released) state->giveBack();
        }
        state->settle();
    });
}
} // namespace

DBusPowerAssertion::DBusPowerAssertion()
    : DBusPowerAssertion(Bus(&QDBusConnection::systemBus), Bus(&QDBusConnection::sessionBus))
{
}

DBusPowerAssertion::DBusPowerAssertion(Bus systemBus, Bus sessionBus, LastResort lastResort)
    : m_systemBus(std::move(systemBus)), m_sessionBus(std::move(sessionBus)),
      m_lastResort(std::move(lastResort))
{
}

DBusPowerAssertion::DBusPowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus,
                                       LastResort lastResort)
    : m_system(std::move(systemBus)), m_session(std::move(sessionBus)), m_lastResort(std::move(lastResort))
{
}

// Fills in only what is missing: buses given to the constructor stay, and later takes use the same
// connections again. Afterwards both optionals are set, which take() relies on.
void DBusPowerAssertion::connect()
{
    if (!m_system) m_system = m_systemBus();
    if (!m_session) m_session = m_sessionBus();
}

// With a request under way, the hold comes back before any service has granted it and `problem`
// stays untouched; a refusal then arrives through onRefused.
std::unique_ptr<PowerAssertion::Hold> DBusPowerAssertion::take(const QString& reason, bool keepDisplayOn,
                                                               RefusedHandler onRefused, QString* problem)
{
    connect();
    auto state = std::make_shared<State>(*m_system, *m_session);
    state->keepDisplayOn = keepDisplayOn;
    state->reason = reason;
    state->lastResort = m_lastResort;
    state->onRefused = std::move(onRefused);

    if (m_system->isConnected()) state->askLogin();
    if (keepDisplayOn && m_session->isConnected()) state->askSaver();
    if (state->pending == 0) {
        // No bus at all: only the last resort can answer, and it answers at once.
        state->onRefused = nullptr;
        if (m_lastResort) state->lastResortToken = m_lastResort();
        if (!state->lastResortToken) {
            if (problem) *problem = noServiceProblem();
            return nullptr;
        }
        // The last resort holds off the X screen saver, not system sleep: said, not hidden.
        if (problem) *problem = onlyTheScreenProblem(keepDisplayOn);
    }
    return std::make_unique<DBusHold>(state);
}
