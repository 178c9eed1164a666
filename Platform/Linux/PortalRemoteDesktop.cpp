/*
 * Opens one keyboard session on the desktop portal and types key combinations through it. The
 * first whenReady starts a worker thread for the blocking calls of openSession; the result comes
 * back to finish on this object's thread, which settles the state and answers everyone waiting.
 * send and sendThen turn a combination into press and release events and queue them, and sendNext
 * empties the queue one D-Bus call at a time, each answer starting the next. Combinations are
 * accepted only while the session is open, and once it is refused or closed this object doesn't
 * open another.
 */
#include "Platform/Linux/PortalRemoteDesktop.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/AtomicFile.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/PortalRequest.h"
#include "Platform/Linux/X11KeyCodes.h"

#include <QAtomicInteger>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace remotekeys {
// The portal's persist mode that lasts until the user takes the permission back.
constexpr uint persistUntilRevoked = 2;
// Makes each session token of this process different; atomic because openSession counts it up on a
// worker thread.
QAtomicInteger<quint64> g_sessions = 0;

QString serviceName()
{
    return QString::fromLatin1(PortalRemoteDesktop::service);
}
QString interfaceName()
{
    return QString::fromLatin1(PortalRemoteDesktop::interface);
}

// Called only when the code isn't 0. Without a code there is just the error text to pass on; 1 is
// the portal's code for a question the user cancelled, and any other code reads as a refusal.
QString refusal(const PortalRequest::Answer& answer, const QString& step)
{
    if (!answer.code)
        return QStringLiteral("The desktop's remote keyboard didn't %1 (%2).").arg(step, answer.error);
    if (*answer.code == 1)
        return QStringLiteral("The desktop's question to type into other apps was declined.");
    return QStringLiteral("The desktop refused its remote keyboard (it wouldn't %1).").arg(step);
}

// The portal names object paths as texts or as paths, depending on its version.
QString pathOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// Doesn't wait for a reply, so neither the destructor nor the worker is held up by a slow portal.
void closeSession(QDBusConnection bus, const QString& handle)
{
    bus.call(QDBusMessage::createMethodCall(serviceName(), handle,
                                            QStringLiteral("org.freedesktop.portal.Session"),
                                            QStringLiteral("Close")),
             QDBus::NoBlock);
}

bool printable(const QString& text)
{
    // The range is printable ASCII without the space, so "ab cd" fails, and so does an empty text.
    // What passes comes through the Latin-1 conversion and the trimming of the token file
    // unchanged.
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    return true;
}
} // namespace remotekeys

// An empty handle means that no session came about, and problem then says why. The token counts
// only when persists is true; without a value it means the desktop handed back none fit to keep.
struct PortalRemoteDesktop::Opened {
    QString handle;
    QString problem;
    bool persists = false;
    std::optional<QString> token;
};

namespace remotekeys {
// The three steps, blocking, on a worker thread: the desktop's question may stay open long.
PortalRemoteDesktop::Opened openSession(QDBusConnection bus, const std::optional<QString>& token,
                                        int timeoutMs)
{
    PortalRemoteDesktop::Opened out;
    const QVariant types =
        PortalRequest::property(bus, serviceName(), interfaceName(), QStringLiteral("AvailableDeviceTypes"));
    // The device types are bits: with the keyboard as 1, a portal that answers 3 passes and one
    // that answers 2 doesn't.
    if (!types.isValid() || !(types.toUInt() & PortalRemoteDesktop::keyboard)) {
        out.problem = QStringLiteral("The desktop's portal offers no remote keyboard here.");
        return out;
    }
    // A version that can't be read converts to 0, so such a portal is taken as unable to restore a
    // session.
    out.persists =
        PortalRequest::property(bus, serviceName(), interfaceName(), QStringLiteral("version")).toUInt() >= 2;
    const PortalRequest::Answer created =
        PortalRequest::call(bus, serviceName(), interfaceName(), QStringLiteral("CreateSession"), {},
                            {{QStringLiteral("session_handle_token"),
                              QStringLiteral("kettlewing%1_keys%2").arg(::getpid()).arg(++g_sessions)}},
                            PortalRequest::callTimeoutMs);
    // An answer without a code also differs from 0, so this one test catches both a refusal and a
    // call that failed.
    if (created.code != 0u) {
        out.problem = refusal(created, QStringLiteral("open"));
        return out;
    }
    const QString handle = pathOf(created.results.value(QStringLiteral("session_handle")));
    if (handle.isEmpty()) {
        out.problem = QStringLiteral("The desktop's remote keyboard named no session.");
        return out;
    }
    const QVariant session = QVariant::fromValue(QDBusObjectPath(handle));
    QVariantMap options{{QStringLiteral("types"), PortalRemoteDesktop::keyboard}};
    if (out.persists) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (token) options.insert(QStringLiteral("restore_token"), *token);
    }
    const PortalRequest::Answer selected =
        PortalRequest::call(bus, serviceName(), interfaceName(), QStringLiteral("SelectDevices"), {session},
                            options, PortalRequest::callTimeoutMs);
    if (selected.code != 0u) {
        // A session exists from CreateSession on, so each failure after it closes the session
        // before returning; otherwise it would stay open with no one holding its handle.
        closeSession(bus, handle);
        out.problem = refusal(selected, QStringLiteral("take the keyboard"));
        return out;
    }
    // The desktop's question is open now, as long as the user takes.
    const PortalRequest::Answer started = PortalRequest::call(
        bus, serviceName(), interfaceName(), QStringLiteral("Start"), {session, QString()}, {}, timeoutMs);
    if (started.code != 0u) {
        closeSession(bus, handle);
        out.problem = refusal(started, QStringLiteral("begin"));
        return out;
    }
    // A successful Start isn't enough: the answer lists the devices that were granted, and the
    // keyboard may not be among them.
    if (!(started.results.value(QStringLiteral("devices")).toUInt() & PortalRemoteDesktop::keyboard)) {
        closeSession(bus, handle);
        out.problem = QStringLiteral("The desktop allowed its remote desktop without the keyboard.");
        return out;
    }
    if (out.persists) {
        const QString next = started.results.value(QStringLiteral("restore_token")).toString();
        // An empty or unprintable token counts as none, and finish then removes the stored one.
        if (printable(next)) out.token = next;
    }
    out.handle = handle;
    return out;
}
} // namespace remotekeys

PortalRemoteDesktop::PortalRemoteDesktop(std::function<QDBusConnection()> bus, fs::path tokenFile,
                                         int answerTimeoutMs)
    : m_connect(std::move(bus)), m_tokenFile(std::move(tokenFile)), m_answerTimeoutMs(answerTimeoutMs)
{
}

PortalRemoteDesktop::~PortalRemoteDesktop()
{
    if (m_session == Session::open) remotekeys::closeSession(bus(), m_handle);
}

QDBusConnection& PortalRemoteDesktop::bus()
{
    if (!m_bus) m_bus = m_connect();
    return *m_bus;
}

QString PortalRemoteDesktop::start(const std::vector<Shortcut>& from, Decide decide)
{
    return ShortcutRemapper::unavailable()->start(from, std::move(decide));
}

void PortalRemoteDesktop::whenReady(std::function<void(bool ready)> done)
{
    // Settled states answer at once, inside this call. Callers that come while the question is
    // open join the waiting list, so the desktop asks once however many there are; only the
    // unasked state goes on to open a session.
    switch (m_session) {
    case Session::open:
        done(true);
        return;
    case Session::refused:
    case Session::closed:
        done(false);
        return;
    case Session::asking:
        m_waiting.push_back(std::move(done));
        return;
    case Session::unasked:
        break;
    }
    m_session = Session::asking;
    m_waiting.push_back(std::move(done));
    const std::optional<QString> token = readToken(m_tokenFile);
    auto opened = std::make_shared<Opened>();
    // Set when this object goes first: the worker closes what it opened then.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    // bus() is called here, on this object's thread. The worker gets copies and shared pointers
    // and touches no member, so this object may go while the question is still open.
    QThread* worker = QThread::create([bus = bus(), token, timeout = m_answerTimeoutMs, opened, abandoned] {
        *opened = remotekeys::openSession(bus, token, timeout);
        if (*abandoned && !opened->handle.isEmpty()) remotekeys::closeSession(bus, opened->handle);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Runs on this object's thread, and not at all once the object is gone. The worker writes the
    // result before its thread finishes, so finish can read it without a lock.
    connect(worker, &QThread::finished, this, [this, opened] { finish(*opened); });
    // Direct, so that the flag is set during the destruction itself; a queued call would wait for
    // the event loop and might come after the worker has looked.
    connect(
        this, &QObject::destroyed, worker, [abandoned] { *abandoned = true; }, Qt::DirectConnection);
    worker->start();
}

void PortalRemoteDesktop::finish(const Opened& opened)
{
    if (opened.handle.isEmpty()) {
        m_session = Session::refused;
        m_problem = opened.problem;
    } else {
        m_session = Session::open;
        m_handle = opened.handle;
        m_problem.clear();
        bus().connect(remotekeys::serviceName(), m_handle, QStringLiteral("org.freedesktop.portal.Session"),
                      QStringLiteral("Closed"), this, SLOT(closed(QVariantMap)));
        // A token is good once: the one handed back now replaces it, or none does.
        if (opened.persists) writeToken(m_tokenFile, opened.token);
    }
    const bool ready = m_session == Session::open;
    // The list is emptied before the first call, so a callback that calls whenReady again can't
    // change the list being walked; with the state settled, it is answered at once.
    for (auto& done : std::exchange(m_waiting, {}))
        done(ready);
}

void PortalRemoteDesktop::closed(const QVariantMap&)
{
    // After a failed key call the state is closed already, and a late signal must not replace the
    // problem recorded then.
    if (m_session != Session::open) return;
    m_session = Session::closed;
    m_problem = QStringLiteral("The desktop closed its remote keyboard.");
}

std::vector<std::pair<int, bool>> PortalRemoteDesktop::keyEvents(const Shortcut& combination) const
{
    // The modifiers go down in the order of the table below, then the key goes down and up, and
    // the modifiers come up in reverse. Control and shift with C gives control down, shift down, C
    // down, C up, shift up, control up. An empty list means that the session isn't open or the key
    // has no evdev code.
    if (m_session != Session::open) return {};
    const auto key = X11Keys::evdevFromKeyCode(combination.keyCode);
    if (!key) return {};
    const std::pair<quint32, int> modifiers[] = {{Shortcut::control, int(X11Keys::evdevLeftControl)},
                                                 {Shortcut::shift, int(X11Keys::evdevLeftShift)},
                                                 {Shortcut::option, int(X11Keys::evdevLeftAlt)},
                                                 {Shortcut::command, int(X11Keys::evdevLeftMeta)}};
    std::vector<int> down;
    for (const auto& [flag, code] : modifiers)
        if (combination.modifiers & flag) down.push_back(code);
    std::vector<std::pair<int, bool>> events;
    for (const int code : down)
        events.emplace_back(code, true);
    events.emplace_back(int(*key), true);
    events.emplace_back(int(*key), false);
    for (auto it = down.rbegin(); it != down.rend(); ++it)
        events.emplace_back(*it, false);
    return events;
}

// One combination in the queue: next is the index of the event to look at, and down holds the keys
// whose press was sent, whether or not it was taken. done is called at most once, being emptied
// when a failure is reported early.
struct PortalRemoteDesktop::Typing {
    std::vector<std::pair<int, bool>> events;
    size_t next = 0;
    std::vector<int> down;
    bool failed = false;
    std::function<void(bool)> done;
};

void PortalRemoteDesktop::type(std::vector<std::pair<int, bool>> events, std::function<void(bool)> done)
{
    auto typing = std::make_unique<Typing>();
    typing->events = std::move(events);
    typing->done = std::move(done);
    m_typing.push_back(std::move(typing));
    // Does nothing while a call is out; the answer to that call carries the queue on.
    sendNext();
}

void PortalRemoteDesktop::sendNext()
{
    // A done callback may delete this object, so no member is touched after one until this has
    // been checked.
    const QPointer<PortalRemoteDesktop> alive(this);
    while (!m_calling && !m_typing.empty()) {
        Typing& typing = *m_typing.front();
        // A combination whose turn comes after the session ended types nothing.
        if (typing.next == 0 && m_session != Session::open) typing.failed = true;
        while (typing.next < typing.events.size()) {
            // next moves on before the call is made, so the answer resumes with the event after
            // this one.
            const auto [keycode, pressed] = typing.events[typing.next++];
            const bool wentDown =
                std::find(typing.down.begin(), typing.down.end(), keycode) != typing.down.end();
            // After a key that wasn't taken nothing more goes down, but what went down comes up.
            if (pressed ? typing.failed : !wentDown) continue;
            // Noted before the answer is known: a press that timed out may still have reached the
            // desktop, so it gets its release too. If shift fails after control went down, the key
            // is skipped, then shift and control are released.
            if (pressed) typing.down.push_back(keycode);
            notify(keycode, pressed);
            return;
        }
        // Off the queue before done runs, so a callback that sends another combination, and so
        // enters sendNext again, doesn't meet the finished one.
        const std::unique_ptr<Typing> typed = std::move(m_typing.front());
        m_typing.pop_front();
        if (typed->done) typed->done(!typed->failed);
        if (!alive) return;
    }
}

void PortalRemoteDesktop::notify(int keycode, bool pressed)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(remotekeys::serviceName(), PortalRequest::desktopPath,
                                       remotekeys::interfaceName(), QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_handle)) << QVariantMap() << keycode
         << uint(pressed ? 1 : 0);
    // One at a time: the portal handles each call on a thread of its own, so calls made together
    // may reach the desktop out of order. A child, so that an answer after this object is gone
    // reaches no one.
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, PortalRequest::callTimeoutMs), this);
    m_calling = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        m_calling = false;
        // The front is still the combination this call belonged to, since sendNext takes one off
        // only when no call is out.
        Typing& typing = *m_typing.front();
        // Only the first failure is reported; errors on the releases that follow change nothing
        // more.
        if (answer->isError() && !typing.failed) {
            typing.failed = true;
            if (m_session == Session::open) {
                // The portal no longer knows the session: it ended without a word.
                m_session = Session::closed;
                m_problem = QStringLiteral("The desktop's remote keyboard stopped taking keys.");
            }
            // The state is closed by now, so a callback that tries to send again gets its refusal
            // at once instead of joining the queue.
            const QPointer<PortalRemoteDesktop> alive(this);
            // Now, not after the releases: a portal that doesn't answer takes long for each.
            if (typing.done) std::exchange(typing.done, nullptr)(false);
            if (!alive) return;
        }
        sendNext();
    });
}

bool PortalRemoteDesktop::send(const Shortcut& combination)
{
    auto events = keyEvents(combination);
    // A true return means the combination was queued, not that the desktop took it; sendThen is
    // the way to learn that.
    if (events.empty()) return false;
    type(std::move(events), nullptr);
    return true;
}

void PortalRemoteDesktop::sendThen(const Shortcut& combination, std::function<void(bool sent)> done)
{
    auto events = keyEvents(combination);
    if (events.empty()) {
        // Here done runs before sendThen returns, so callers must be ready for an answer within
        // the call.
        if (done) done(false);
        return;
    }
    type(std::move(events), std::move(done));
}

std::optional<QString> PortalRemoteDesktop::readToken(const fs::path& file)
{
    const StoredFile::Read read = StoredFile::read(file, maxTokenBytes);
    // No file is the ordinary case before a token was ever kept. Anything else that yields no
    // usable token, a failed read included, goes on to be moved aside.
    if (read.status == StoredFile::Status::missing) return std::nullopt;
    if (read.ok()) {
        const QString token = QString::fromLatin1(QByteArray::fromStdString(read.bytes)).trimmed();
        if (remotekeys::printable(token)) return token;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The new name stays in the same folder: "token" becomes "token.damaged-1700000000" at that
    // second of the Unix clock.
    const std::string aside = file.native() + ".damaged-" + std::to_string(seconds.count());
    // Never over an earlier one: it may hold what the user wants back.
    LinuxFileOperations().moveNoReplace(file, aside);
    return std::nullopt;
}

void PortalRemoteDesktop::writeToken(const fs::path& file, const std::optional<QString>& token)
{
    if (!token) {
        std::error_code ec;
        // The error code form doesn't throw when the removal fails, and a file that isn't there is
        // no error.
        fs::remove(file, ec);
        return;
    }
    // Without a private folder the token is dropped quietly; the session that is open now isn't
    // affected.
    if (!makePrivateFolder(file.parent_path())) return;
    // Loses nothing for a token from openSession, which lets only printable ASCII through.
    const QByteArray bytes = token->toLatin1();
    AtomicFile::write(file, std::string_view(bytes.constData(), size_t(bytes.size())), 0600);
}
