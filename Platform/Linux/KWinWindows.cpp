/*
 * Keeps a local copy of KWin's window list, fed by a script running inside KWin, and answers
 * window queries from that copy. The script's calls arrive at Endpoint, which checks the sender
 * and passes them on: report() replaces the list, while update(), removed() and activated() amend
 * it, and listeners are told of the changes. Requests go the other way: request() queues a JSON
 * text, and answerWaiting() sends it as the reply to the script's held Next call. Loading is
 * asynchronous, so an early query can find the list still empty.
 */
#include "Platform/Linux/KWinWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <unistd.h>

namespace {
constexpr const char* kwinService = "org.kde.KWin";
constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* scriptInterface = "org.kde.kwin.Script";
// What the script may send at once: a description of every window.
constexpr qsizetype maxMessage = 4 * 1024 * 1024;
// The longest text taken for one field; a longer one gets the whole window rejected.
constexpr qsizetype maxText = 4096;
// Milliseconds that each step of the loading chain waits for KWin before it counts as failed.
constexpr int callMs = 2000;

// Takes the id with or without braces and in either letter case. idFor() folds the case but keeps
// the braces, so the two spellings would count as two windows.
bool isUuid(const QString& text)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$"));
    return uuid.match(text).hasMatch();
}

// An empty string is a valid value here; a missing key, another type or an overlong text gives
// none.
std::optional<QString> text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().size() > maxText) return std::nullopt;
    return v.toString();
}

// The limit of a million either way keeps later conversions to integers in range. Negative values
// pass, since a frame can start left of or above the origin.
std::optional<double> number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1e6) return std::nullopt;
    return v.toDouble();
}
} // namespace

// The object the script calls back. Each call is taken only from KWin's own connection.
class KWinWindows::Endpoint : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orrindale.Kettlewing.KWinWindows")
public:
    explicit Endpoint(KWinWindows& owner) : m_owner(owner) {}

public slots:
    // ExportAllSlots makes the slot names the D-Bus method names the script calls, so renaming one
    // breaks the script.
    void Report(const QString& json)
    {
        if (m_owner.fromKWin(message())) m_owner.report(json);
    }
    void Update(const QString& json)
    {
        if (m_owner.fromKWin(message())) m_owner.update(json);
    }
    void Removed(const QString& uuid)
    {
        if (m_owner.fromKWin(message())) m_owner.removed(uuid);
    }
    void Activated(const QString& uuid)
    {
        if (m_owner.fromKWin(message())) m_owner.activated(uuid);
    }
    QString Next()
    {
        if (!m_owner.fromKWin(message())) return {};
        // The reply is sent later by answerWaiting(), so the empty string returned below is
        // discarded. A caller other than KWin gets its empty answer at once.
        setDelayedReply(true);
        m_owner.next(message());
        return {};
    }

private:
    // The owner holds this object in m_endpoint, so it outlives the reference.
    KWinWindows& m_owner;
};

KWinWindows::KWinWindows(QDBusConnection bus, QString script, std::shared_ptr<RunningApps> own,
                         QByteArray procRoot)
    : CompositorWindows(std::move(own)), m_bus(std::move(bus)), m_script(std::move(script)),
      m_naming(std::move(procRoot))
{
}

KWinWindows::~KWinWindows()
{
    if (!m_started || !m_bus.isConnected()) return;
    // A Next call still held gets its reply while the connection can still send it, instead of
    // leaving the script to wait for a timeout.
    answerWaiting();
    m_bus.send(QDBusMessage::createMethodCall(QLatin1String(kwinService), QLatin1String(scriptingPath),
                                              QLatin1String(scriptingInterface),
                                              QStringLiteral("unloadScript"))
               << QString::fromLatin1(pluginName));
    m_bus.unregisterObject(QLatin1String(path));
    m_bus.unregisterService(QLatin1String(service));
}

void KWinWindows::start()
{
    // The flag is set only past this test, so with the bus disconnected a later call tries again.
    if (m_started || !m_bus.isConnected()) return;
    m_started = true;
    m_endpoint = std::make_unique<Endpoint>(*this);
    m_waitTimer = std::make_unique<QTimer>();
    m_waitTimer->setSingleShot(true);
    QObject::connect(m_waitTimer.get(), &QTimer::timeout, [this] { answerWaiting(); });
    // The object comes before the name: once the name is on the bus, calls can arrive and need
    // something to answer them.
    if (!m_bus.registerObject(QLatin1String(path), m_endpoint.get(), QDBusConnection::ExportAllSlots) ||
        !m_bus.registerService(QLatin1String(service)))
        return;
    // A KWin that starts (again) has none of the app's script: it is loaded afresh.
    m_kwinWatcher = std::make_unique<QDBusServiceWatcher>(QLatin1String(kwinService), m_bus,
                                                          QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(m_kwinWatcher.get(), &QDBusServiceWatcher::serviceRegistered, m_endpoint.get(),
                     [this] { loadScript(); });
    loadScript();
}

// Runs three calls as a chain, each started when the one before finishes: unload by name, load,
// run. The endpoint is the context object of every connection, so once it is destroyed no callback
// can run with a dangling this.
void KWinWindows::loadScript()
{
    const auto scripting = [](const char* method) {
        return QDBusMessage::createMethodCall(QLatin1String(kwinService), QLatin1String(scriptingPath),
                                              QLatin1String(scriptingInterface), QLatin1String(method));
    };
    // One after the other, never blocking: KWin may be busy, and answers on the event loop.
    auto* unload = new QDBusPendingCallWatcher(
        m_bus.asyncCall(scripting("unloadScript") << QString::fromLatin1(pluginName), callMs));
    QObject::connect(
        unload, &QDBusPendingCallWatcher::finished, m_endpoint.get(),
        [this, scripting](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // The outcome of the unload isn't looked at, because on an ordinary start there is no
            // script of that name to unload.
            auto* load = new QDBusPendingCallWatcher(m_bus.asyncCall(
                scripting("loadScript") << m_script << QString::fromLatin1(pluginName), callMs));
            QObject::connect(
                load, &QDBusPendingCallWatcher::finished, m_endpoint.get(),
                [this](QDBusPendingCallWatcher* l) {
                    l->deleteLater();
                    const QDBusPendingReply<int> loaded = *l;
                    // A negative id means KWin didn't load the script, so there is nothing to run.
                    if (loaded.isError() || loaded.value() < 0) return;
                    const int id = loaded.value();
                    // Plasma 6 keeps the script under /Scripting, Plasma 5 at the root.
                    const QString six = QStringLiteral("/Scripting/Script%1").arg(id);
                    auto* run = new QDBusPendingCallWatcher(m_bus.asyncCall(
                        QDBusMessage::createMethodCall(QLatin1String(kwinService), six,
                                                       QLatin1String(scriptInterface), QStringLiteral("run")),
                        callMs));
                    QObject::connect(run, &QDBusPendingCallWatcher::finished, m_endpoint.get(),
                                     [this, id](QDBusPendingCallWatcher* r) {
                                         r->deleteLater();
                                         // With id 3 the call goes to /Scripting/Script3 first
                                         // and, only when that fails, to /3. The second call's
                                         // reply isn't awaited.
                                         if (!r->isError()) return;
                                         m_bus.send(QDBusMessage::createMethodCall(
                                             QLatin1String(kwinService), QStringLiteral("/%1").arg(id),
                                             QLatin1String(scriptInterface), QStringLiteral("run")));
                                     });
                });
        });
}

bool KWinWindows::fromKWin(const QDBusMessage& call) const
{
    // A bus never gives a unique name twice: the owner last seen is asked again only when
    // another connection calls.
    if (!m_kwinOwner.isEmpty() && call.service() == m_kwinOwner) return true;
    // A restarted KWin calls under a new unique name, and that mismatch is what refreshes the
    // cached owner. With no owner on the bus the name is empty and the call is refused.
    m_kwinOwner =
        m_bus.interface() ? m_bus.interface()->serviceOwner(QLatin1String(kwinService)).value() : QString();
    return !m_kwinOwner.isEmpty() && call.service() == m_kwinOwner;
}

// The texts and numbers are all required: one that is missing or out of bounds rejects the window.
// The numeric id stays 0 here, and the callers fill it in through idFor().
std::optional<KWinWindows::Window> KWinWindows::parse(const QJsonObject& d)
{
    const auto uuid = text(d, "id");
    const auto caption = text(d, "caption");
    const auto resourceClass = text(d, "resourceClass");
    const auto desktopFileName = text(d, "desktopFileName");
    const auto x = number(d, "x"), y = number(d, "y"), width = number(d, "width"),
               height = number(d, "height");
    const auto pid = number(d, "pid");
    if (!uuid || !isUuid(*uuid) || !caption || !resourceClass || !desktopFileName || !x || !y || !width ||
        !height || !pid)
        return std::nullopt;
    Window w;
    w.uuid = *uuid;
    w.caption = *caption;
    w.resourceClass = *resourceClass;
    w.desktopFileName = *desktopFileName;
    w.pid = qint64(*pid);
    w.frame = QRectF(*x, *y, *width, *height);
    // A missing flag reads as false, which also overrides the struct's true defaults for ordinary
    // and onCurrentDesktop.
    const auto flag = [&](const char* key) { return d.value(QLatin1String(key)).toBool(); };
    w.minimized = flag("minimized");
    w.ordinary = flag("normal");
    w.special = flag("special");
    w.onCurrentDesktop = flag("onCurrentDesktop");
    w.active = flag("active");
    // Above wins when both flags are set: above gives 3, below alone -1, neither 0.
    w.layer = flag("above") ? 3 : flag("below") ? -1 : 0;
    return w;
}

// Gives each uuid a small number for as long as the window is known. Counting starts at 1, which
// leaves 0 free to mean no window, as activated() uses it.
quint32 KWinWindows::idFor(const QString& uuid)
{
    const QString key = uuid.toLower();
    if (const auto it = m_ids.constFind(key); it != m_ids.cend()) return *it;
    const quint32 id = ++m_nextID;
    m_ids.insert(key, id);
    return id;
}

// Takes a full snapshot and works out the events by comparing it with the previous list. With
// windows 1 and 2 before and 2 and 3 now, 1 is told as closed and destroyed, 3 as opened, and 2 as
// moved or retitled only if its frame or caption differs.
void KWinWindows::report(const QString& json)
{
    if (json.size() > maxMessage) return;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray()) return;
    std::vector<Window> now;
    // A malformed entry is skipped without losing the others, but a window known before is then
    // told as closed.
    for (const QJsonValue& v : doc.array())
        if (auto w = parse(v.toObject())) {
            w->id = idFor(w->uuid);
            now.push_back(*w);
        }
    const std::vector<Window> before = std::move(m_windows);
    // The new list is in place before a listener is told, so one that queries back sees the new
    // state. The loops below walk local lists, so a change to m_windows during a callback can't
    // upset them.
    m_windows = now;
    // An empty array counts as a report too: it means there are no windows, not that the script is
    // silent.
    m_reported = true;
    for (const Window& old : before) {
        const auto still =
            std::find_if(now.begin(), now.end(), [&](const Window& w) { return w.id == old.id; });
        if (still == now.end()) {
            m_listeners->tell([&](const WindowEvents& e) {
                if (e.closed) e.closed(old.id);
                if (e.destroyed) e.destroyed(old.id);
            });
            // A uuid that comes back after this gets a new id, so an old id never points to a
            // later window.
            m_ids.remove(old.uuid.toLower());
            continue;
        }
        if (still->frame != old.frame)
            m_listeners->tell([&](const WindowEvents& e) {
                if (e.moved) e.moved(old.id);
            });
        if (still->caption != old.caption)
            m_listeners->tell([&](const WindowEvents& e) {
                if (e.titleChanged) e.titleChanged(old.id);
            });
    }
    for (const Window& w : now)
        if (std::none_of(before.begin(), before.end(), [&](const Window& b) { return b.id == w.id; }))
            m_listeners->tell([&](const WindowEvents& e) {
                if (e.opened) e.opened(w.id);
            });
}

void KWinWindows::update(const QString& json)
{
    if (json.size() > maxMessage) return;
    // Text that isn't a JSON object yields an empty object, which parse() rejects for its missing
    // id.
    auto w = parse(QJsonDocument::fromJson(json.toUtf8()).object());
    if (!w) return;
    w->id = idFor(w->uuid);
    const auto it =
        std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& k) { return k.id == w->id; });
    if (it == m_windows.end()) {
        // A new window comes on top.
        m_windows.push_back(*w);
        m_listeners->tell([&](const WindowEvents& e) {
            if (e.opened) e.opened(w->id);
        });
        return;
    }
    // The entry is replaced where it stands, so its place in the stack is kept. The old copy is
    // what the comparisons below need.
    const Window old = *it;
    *it = *w;
    if (old.frame != w->frame)
        m_listeners->tell([&](const WindowEvents& e) {
            if (e.moved) e.moved(w->id);
        });
    if (old.caption != w->caption)
        m_listeners->tell([&](const WindowEvents& e) {
            if (e.titleChanged) e.titleChanged(w->id);
        });
}

void KWinWindows::removed(const QString& uuid)
{
    if (!isUuid(uuid)) return;
    const auto known = m_ids.constFind(uuid.toLower());
    if (known == m_ids.cend()) return;
    // The id is copied out first, because removing the entry invalidates the iterator.
    const quint32 id = *known;
    m_ids.remove(uuid.toLower());
    std::erase_if(m_windows, [&](const Window& w) { return w.id == id; });
    // The window has already left the list, so a listener that looks it up finds none. An unknown
    // uuid returned above, so a repeated Removed tells nothing twice.
    m_listeners->tell([&](const WindowEvents& e) {
        if (e.closed) e.closed(id);
    });
    m_listeners->tell([&](const WindowEvents& e) {
        if (e.destroyed) e.destroyed(id);
    });
}

void KWinWindows::activated(const QString& uuid)
{
    // An empty or unknown uuid leaves this 0: every window then loses its active flag, and
    // listeners are told that 0 was activated.
    quint32 id = 0;
    if (isUuid(uuid))
        if (const auto known = m_ids.constFind(uuid.toLower()); known != m_ids.cend()) id = *known;
    for (Window& w : m_windows)
        w.active = w.id == id && id != 0;
    // KWin raises the window it activates.
    const auto it =
        std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.id == id; });
    // Moves the window to the end, the top, and keeps the order of the rest: A B C D with B
    // activated becomes A C D B.
    if (it != m_windows.end()) std::rotate(it, it + 1, m_windows.end());
    m_listeners->tell([&](const WindowEvents& e) {
        if (e.activated) e.activated(id);
    });
}

void KWinWindows::next(const QDBusMessage& call)
{
    // Only one call is held at a time, so an earlier one is answered before m_waiting is
    // overwritten and its reply lost.
    answerWaiting();
    m_waiting = call;
    if (!m_requests.empty()) return answerWaiting();
    // With nothing queued the call stays open until request() has something to send or the timer
    // answers it empty.
    m_waitTimer->start(waitMs);
}

// Sends at most one request per held call. Of two requests made in quick succession, the first
// goes out as the reply and the second stays queued until the script calls Next again.
void KWinWindows::answerWaiting()
{
    if (!m_waiting) return;
    QString answer;
    if (!m_requests.empty()) {
        answer = m_requests.front();
        m_requests.pop_front();
    }
    m_bus.send(m_waiting->createReply(answer));
    m_waiting.reset();
    if (m_waitTimer) m_waitTimer->stop();
}

bool KWinWindows::request(quint32 id, QJsonObject request)
{
    start();
    const Window* w = find(id);
    // The app's own windows are refused, so requests reach only those of other processes.
    if (!w || w->pid == qint64(::getpid())) return false;
    request.insert(QStringLiteral("id"), w->uuid);
    m_requests.push_back(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    answerWaiting();
    return true;
}

// The pointer goes into m_windows and holds only until that list next changes.
const KWinWindows::Window* KWinWindows::find(quint32 id) const
{
    for (const Window& w : m_windows)
        if (w.id == id) return &w;
    return nullptr;
}

// Leaves the title and app id empty, which spares listWindows() the naming of every window.
DesktopWindow KWinWindows::described(const Window& w) const
{
    DesktopWindow out;
    out.id = w.id;
    out.frame = w.frame;
    out.layer = w.layer;
    out.pid = w.pid;
    return out;
}

DesktopWindow KWinWindows::detailed(const Window& w, const WindowNaming::Named& named) const
{
    DesktopWindow out = described(w);
    out.title = w.caption;
    out.appID = named.id;
    return out;
}

QList<RunningApp> KWinWindows::runningApps()
{
    start();
    WindowNaming::Apps apps;
    // Walks the list backwards, so the topmost windows are added first.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if (!it->special) apps.add(naming(*it), it->pid, it->ordinary);
    return apps.list;
}

std::optional<QString> KWinWindows::frontAppID()
{
    start();
    for (const Window& w : m_windows)
        if (w.active) return naming(w).id;
    return std::nullopt;
}

// Lists the topmost window first. An error doesn't end the call: the windows known so far are
// returned beside it.
WindowListing KWinWindows::listWindows()
{
    start();
    WindowListing out;
    if (!m_bus.isConnected())
        out.error = QStringLiteral("there is no session bus to reach KWin on");
    else if (!m_reported)
        out.error = QStringLiteral("KWin's script hasn't reported the windows yet");
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if (!it->special && !it->minimized && it->onCurrentDesktop && it->pid > 0)
            out.windows << described(*it);
    return out;
}

std::optional<QRectF> KWinWindows::windowFrame(quint32 id)
{
    start();
    const Window* w = find(id);
    // The same conditions as in listWindows(), so a window that isn't listed there has no frame
    // here.
    if (!w || w->special || w->minimized || !w->onCurrentDesktop || w->pid <= 0) return std::nullopt;
    return w->frame;
}

// Returns the windows bottom to top, the reverse of listWindows(), and includes those on other
// desktops.
QList<DesktopWindow> KWinWindows::appWindows(qint64 pid)
{
    start();
    if (pid <= 0 || pid == qint64(::getpid())) return {};
    QList<DesktopWindow> out;
    for (const Window& w : m_windows) {
        if (w.pid != pid || !w.ordinary || w.minimized || w.special) continue;
        out << detailed(w, naming(w));
    }
    return out;
}

QList<DesktopWindow> KWinWindows::windowsOfApp(const QString& appID)
{
    start();
    if (appID.isEmpty()) return {};
    QList<DesktopWindow> out;
    for (const Window& w : m_windows) {
        if (w.pid <= 0 || w.pid == qint64(::getpid()) || !w.ordinary || w.minimized || w.special) continue;
        const WindowNaming::Named n = naming(w);
        if (n.is(appID, w.resourceClass)) out << detailed(w, n);
    }
    return out;
}

// Looks one window up whatever its state, so minimized and special ones are found too.
std::optional<DesktopWindow> KWinWindows::window(quint32 id)
{
    start();
    const Window* w = find(id);
    if (!w || w->pid <= 0 || w->pid == qint64(::getpid())) return std::nullopt;
    return detailed(*w, naming(*w));
}

std::optional<DesktopWindow> KWinWindows::windowAt(QPointF point)
{
    for (const DesktopWindow& w : windows()) {
        if (!w.frame.contains(point)) continue;
        // The first window that contains the point decides: if it is the app's own, the answer is
        // none, not the window beneath it.
        if (w.pid == qint64(::getpid())) return std::nullopt;
        return window(w.id);
    }
    return std::nullopt;
}

std::optional<DesktopWindow> KWinWindows::focusedWindow()
{
    start();
    // When the active window is the app's own, window() turns it down and the answer is none.
    for (const Window& w : m_windows)
        if (w.active) return window(w.id);
    return std::nullopt;
}

bool KWinWindows::setWindowFrame(quint32 id, const QRectF& frame)
{
    // A frame without a positive width and height is refused. A small one can still round to 0, so
    // 0.4 is raised to 1 below.
    if (!frame.isValid()) return false;
    QJsonObject r{{QStringLiteral("op"), QStringLiteral("frame")},
                  {QStringLiteral("x"), double(std::lround(frame.x()))},
                  {QStringLiteral("y"), double(std::lround(frame.y()))},
                  {QStringLiteral("width"), double(std::max(1L, std::lround(frame.width())))},
                  {QStringLiteral("height"), double(std::max(1L, std::lround(frame.height())))}};
    return request(id, r);
}

bool KWinWindows::closeWindow(quint32 id)
{
    return request(id, {{QStringLiteral("op"), QStringLiteral("close")}});
}

bool KWinWindows::activateWindow(quint32 id)
{
    return request(id, {{QStringLiteral("op"), QStringLiteral("activate")}});
}

WindowManagerInfo KWinWindows::windowManager()
{
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(QLatin1String(kwinService)).value())
        return {};
    // Asked by the permission probe too: the script is loaded only once windows are asked for.
    return {QStringLiteral("KWin"), {}, false};
}

std::shared_ptr<void> KWinWindows::watchWindows(WindowEvents events)
{
    start();
    // Without a bus connection the caller gets a null handle and its events are dropped.
    if (!m_bus.isConnected()) return {};
    return m_listeners->add(std::move(events), m_listeners);
}

#include "KWinWindows.moc"
