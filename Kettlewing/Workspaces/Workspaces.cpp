/*
 * Records which apps have windows and where they stand, and later puts them back. Saving groups
 * the window frames by app and writes the whole list to the defaults as JSON. Opening is a chain
 * of timed steps, so the event loop keeps running: nextApp() starts an app where needed,
 * checkWindows() waits for its windows and asks for their frames, checkPlaced() waits for them to
 * get there, and the chain returns to nextApp() until finish(). The steps share one Pass, and
 * m_opening is set from open() to finish().
 */
#include "Kettlewing/Workspaces/Workspaces.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "KettlewingKit/Windows/ScreenSpace.h"
#include "Platform/AppLauncher.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace {
const QString storeKey = QStringLiteral("workspaces");

QString plural(int n, const QString& word)
{
    // Zero takes the plural too: "0 windows".
    return n == 1 ? word : word + QLatin1Char('s');
}

// Plain text order: Unicode scalar values after canonical composition, capitals first.
bool scalarLess(const QString& a, const QString& b)
{
    // Composing first makes "é" equal whether stored as one character or as a letter and an
    // accent. UCS-4 is compared because UTF-16 would put U+1F600, stored from 0xD83D, before
    // U+FF01.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
} // namespace

// What one opening carries from step to step; the waiting callbacks keep it alive. `next` is the
// index of the app in hand and moves on only when that app is done or given up, since
// checkWindows() and checkPlaced() read the app through it. `areas` is read once at the start, so
// a screen change during the pass is not seen.
struct Workspaces::Pass {
    Workspace workspace;
    std::vector<QRectF> areas;
    size_t next = 0;
    int placed = 0;
    QStringList missing;
};

Workspaces& Workspaces::shared()
{
    static QPointer<Workspaces> workspaces;
    return SharedObjects::one(workspaces, [] { return new Workspaces(installedServices()); });
}

Workspaces::Services Workspaces::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.apps = Platform::shared<RunningApps>();
    s.launcher = Platform::shared<AppLauncher>();
    s.clock = Platform::shared<Clock>();
    s.log = Platform::shared<SystemLog>();
    // The lambda outlives this function, so it holds its own copy of the service pointer.
    auto apps = s.apps;
    s.areas = [apps] {
        QList<QRectF> out;
        const QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen's area comes first, and the loop below then leaves that screen out.
        if (primary) out << apps->workArea(QRectF(primary->geometry()));
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary) out << apps->workArea(QRectF(screen->geometry()));
        return out;
    };
    s.later = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); };
    s.ownPid = QCoreApplication::applicationPid();
    return s;
}

Workspaces::Workspaces(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    if (!m_services.defaults) m_services.defaults = Defaults::unavailable();
    if (!m_services.apps) m_services.apps = RunningApps::unavailable();
    if (!m_services.launcher) m_services.launcher = AppLauncher::unavailable();
    if (!m_services.clock) m_services.clock = Clock::unavailable();
    if (!m_services.log) m_services.log = SystemLog::unavailable();
    if (!m_services.areas) m_services.areas = [] { return QList<QRectF>(); };
    if (!m_services.later)
        m_services.later = [](int ms, std::function<void()> work) {
            QTimer::singleShot(ms, qApp, std::move(work));
        };
    load();
}

Workspaces::~Workspaces() = default;

void Workspaces::load()
{
    const QJsonValue stored = m_services.defaults->value(storeKey);
    // Nothing stored is an ordinary first start: the list stays empty and nothing is marked
    // unreadable. A value that is no array, or an array that doesn't parse, is held in
    // m_unreadable until the next store().
    if (stored.isUndefined()) return;
    std::optional<std::vector<Workspace>> read;
    if (stored.isArray())
        read = Workspace::listFromJson(QJsonDocument(stored.toArray()).toJson(QJsonDocument::Compact));
    if (read)
        m_all = std::move(*read);
    else
        m_unreadable = stored;
}

void Workspaces::store()
{
    // The text is parsed back so that the defaults hold a real JSON array, the only form load()
    // accepts.
    const QJsonDocument doc = QJsonDocument::fromJson(Workspace::listToJson(m_all));
    if (!doc.isArray()) return;
    if (m_unreadable) {
        // What couldn't be read may still be the user's work: keep it beside the new list.
        m_services.defaults->setValue(storeKey + QStringLiteral(".unreadable"), *m_unreadable);
        m_services.log->write(
            QStringLiteral("The stored workspaces could not be read; kept as %1.unreadable").arg(storeKey));
        // Cleared so that the copy is made once; a later store() would otherwise write the same
        // old value again.
        m_unreadable.reset();
    }
    m_services.defaults->setValue(storeKey, doc.array());
}

// The list is replaced and stored before the signal, so that whoever listens reads the new one
// from all().
void Workspaces::setAll(std::vector<Workspace> all)
{
    m_all = std::move(all);
    store();
    Q_EMIT allChanged();
}

void Workspaces::setNote(std::optional<QString> note)
{
    // An unchanged note is not announced. open() clears the note first, so a second opening that
    // ends in the same words is still announced.
    if (note == m_note) return;
    m_note = std::move(note);
    Q_EMIT noteChanged();
}

QString Workspaces::savedNote(const QString& name, int apps, int windows)
{
    return QStringLiteral("Saved %1: %2 %3, %4 %5.")
        .arg(name)
        .arg(apps)
        .arg(plural(apps, QStringLiteral("app")))
        .arg(windows)
        .arg(plural(windows, QStringLiteral("window")));
}

// With one window placed and two apps missing this reads "Work: 1 window in place. Not found:
// Mail, Notes."
QString Workspaces::openedNote(const QString& name, int placed, const QStringList& missing)
{
    QString note = QStringLiteral("%1: %2 %3 in place.")
                       .arg(name)
                       .arg(placed)
                       .arg(plural(placed, QStringLiteral("window")));
    if (!missing.isEmpty())
        note += QStringLiteral(" Not found: ") + missing.join(QStringLiteral(", ")) + u'.';
    return note;
}

Workspace Workspaces::snapshot(const QString& name) const
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    w.saved = m_services.clock->now() - referenceDateOffset;
    // One entry per app: every window of every process of the app, as opening finds them. An
    // app is saved by the desktop entry that starts it where one is known (a copy started from
    // a terminal goes by its class alone), so that opening can start it again.
    QSet<QString> done;
    // Maps a launch id to its index in w.apps; an index stays good while the vector grows. It is
    // of no use after the sort below.
    QHash<QString, size_t> saved;
    for (const RunningApp& app : m_services.apps->runningApps()) {
        if (app.pid == m_services.ownPid || app.id.isEmpty() || done.contains(app.id)) continue;
        done.insert(app.id);
        std::vector<QRectF> frames;
        for (const DesktopWindow& window : m_services.apps->windowsOfApp(app.id)) {
            // A window of this class started from a desktop entry is saved under that entry.
            if (!window.appID.isEmpty() && window.appID != app.id) continue;
            if (window.pid != m_services.ownPid && window.frame.isValid()) frames.push_back(window.frame);
        }
        // An app without a usable frame is left out, so it is not started when the workspace
        // opens.
        if (frames.empty()) continue;
        const QString id = app.launchID();
        if (const auto it = saved.constFind(id); it != saved.cend()) {
            // Two ids that start by the same entry become one app: two frames from the first and
            // one from the second give one entry with three windows.
            auto& windows = w.apps[*it].windows;
            windows.insert(windows.end(), frames.begin(), frames.end());
            continue;
        }
        saved.insert(id, w.apps.size());
        w.apps.push_back({id, app.name.isEmpty() ? app.id : app.name, std::move(frames)});
    }
    // Apps of equal name keep the order in which they were found.
    std::stable_sort(w.apps.begin(), w.apps.end(), [](const Workspace::App& a, const Workspace::App& b) {
        return scalarLess(a.name, b.name);
    });
    return w;
}

// Adds a new entry even when the name is already taken or no window was found; only update() turns
// an empty snapshot down.
void Workspaces::capture(const QString& name)
{
    Workspace w = snapshot(name);
    int windows = 0;
    for (const auto& app : w.apps)
        windows += int(app.windows.size());
    const int apps = int(w.apps.size());
    auto all = m_all;
    all.push_back(std::move(w));
    setAll(std::move(all));
    setNote(savedNote(name, apps, windows));
}

void Workspaces::update(const QUuid& id)
{
    auto it = std::find_if(m_all.begin(), m_all.end(), [&](const Workspace& w) { return w.id == id; });
    if (it == m_all.end()) return;
    // Read first: a desktop that shows no windows must not cost the user a good workspace.
    Workspace fresh = snapshot(it->name);
    if (fresh.apps.empty()) {
        setNote(QStringLiteral("Nothing to save: no app window could be read."));
        return;
    }
    int windows = 0;
    for (const auto& app : fresh.apps)
        windows += int(app.windows.size());
    // Name and counts are taken before `fresh` is moved into the list.
    const QString name = fresh.name;
    const int apps = int(fresh.apps.size());
    auto all = m_all;
    // The snapshot has an id of its own, so the updated workspace goes to the end of the list
    // under a new id, and the old id no longer finds it.
    std::erase_if(all, [&](const Workspace& w) { return w.id == id; });
    all.push_back(std::move(fresh));
    setAll(std::move(all));
    setNote(savedNote(name, apps, windows));
}

void Workspaces::remove(const QUuid& id)
{
    auto all = m_all;
    std::erase_if(all, [&](const Workspace& w) { return w.id == id; });
    setAll(std::move(all));
}

QList<DesktopWindow> Workspaces::windowsOf(const QString& appID) const
{
    // A launched process often hands its windows to one already running (single-instance
    // apps), and an app saved by its window class comes back under its desktop entry, so
    // windows are found by the saved id, not by the launched process.
    QList<DesktopWindow> out = m_services.apps->windowsOfApp(appID);
    out.removeIf([&](const DesktopWindow& w) { return w.pid == m_services.ownPid; });
    return out;
}

void Workspaces::open(const Workspace& workspace)
{
    // One pass at a time: two would fight over the same windows.
    if (m_opening) return;
    // Set before the signal, so that listeners already see which workspace is opening.
    m_opening = workspace.id;
    setNote(std::nullopt);
    Q_EMIT openingChanged();

    auto pass = std::make_shared<Pass>();
    // A copy, so the list may be changed or the workspace removed while the pass runs.
    pass->workspace = workspace;
    const QList<QRectF> areas = m_services.areas();
    pass->areas.assign(areas.begin(), areas.end());
    // The timers are not tied to this object's life, so each callback checks that it still exists.
    QPointer<Workspaces> self(this);
    m_services.later(0, [self, pass] {
        if (self) self->nextApp(pass);
    });
}

void Workspaces::nextApp(std::shared_ptr<Pass> pass)
{
    if (pass->next >= pass->workspace.apps.size()) return finish(pass);
    const Workspace::App& app = pass->workspace.apps[pass->next];
    if (windowsOf(app.bundleID).isEmpty()) {
        // An app that runs without windows is not launched again; checkWindows() gives it time to
        // show some.
        bool running = false;
        for (const RunningApp& r : m_services.apps->runningApps())
            running = running || (r.goesBy(app.bundleID) && r.pid != m_services.ownPid);
        if (!running) {
            // Only ever a desktop id: the launcher refuses anything that could name a path.
            if (!AppLauncher::isPlainID(app.bundleID) || !m_services.launcher->isInstalled(app.bundleID)) {
                pass->missing << app.name;
                // Moving on before the call is what ends this recursion; the missing app is
                // skipped without any wait.
                ++pass->next;
                return nextApp(pass);
            }
            if (const auto error = m_services.launcher->launch(app.bundleID)) {
                m_services.log->write(*error);
                pass->missing << app.name;
                ++pass->next;
                return nextApp(pass);
            }
        }
    }
    // Each app starts with the full number of checks, whether it was just launched or already
    // open.
    checkWindows(pass, checks);
}

void Workspaces::checkWindows(std::shared_ptr<Pass> pass, int checksLeft)
{
    const Workspace::App& app = pass->workspace.apps[pass->next];
    const QList<DesktopWindow> windows = windowsOf(app.bundleID);
    // With three windows saved and one found, it looks again after each interval. Once the checks
    // run out it goes on with the windows there are, so one slow app can't hold up the rest.
    if (int(windows.size()) < int(app.windows.size()) && checksLeft > 0) {
        QPointer<Workspaces> self(this);
        m_services.later(checkIntervalMs, [self, pass, checksLeft] {
            if (self) self->checkWindows(pass, checksLeft - 1);
        });
        return;
    }
    std::vector<std::pair<quint32, QRectF>> asked;
    for (const Workspace::Pair& pair : Workspace::match(app.windows, int(windows.size()))) {
        const QRectF frame = Workspace::fit(pair.frame, pass->areas);
        const quint32 id = windows[pair.window].id;
        // Only a window whose move was accepted is waited for and can count as placed.
        if (m_services.apps->setWindowFrame(id, frame)) asked.emplace_back(id, frame);
    }
    checkPlaced(pass, std::move(asked), 0);
}

void Workspaces::checkPlaced(std::shared_ptr<Pass> pass, std::vector<std::pair<quint32, QRectF>> asked,
                             int waitedMs)
{
    // The window manager moves a window in its own time, and one that lays windows out itself
    // may not move it at all: a window counts once its frame stands where it was asked to.
    int placed = 0;
    for (const auto& [id, frame] : asked) {
        const auto now = m_services.apps->window(id);
        if (now && ScreenSpace::reached(now->frame, frame)) ++placed;
    }
    QPointer<Workspaces> self(this);
    // If no move was asked for, 0 < 0 is false and the pass goes on at once.
    if (placed < int(asked.size()) && waitedMs < placeWaitMs) {
        m_services.later(placeCheckMs, [self, pass, asked = std::move(asked), waitedMs]() mutable {
            if (self) self->checkPlaced(pass, std::move(asked), waitedMs + placeCheckMs);
        });
        return;
    }
    // Each check counts afresh and only the last one is added: two in place at first and three
    // later make three, not five.
    pass->placed += placed;
    ++pass->next;
    m_services.later(0, [self, pass] {
        if (self) self->nextApp(pass);
    });
}

void Workspaces::finish(std::shared_ptr<Pass> pass)
{
    // Cleared before the signal, so that listeners find no opening under way and open() accepts
    // the next one.
    m_opening.reset();
    Q_EMIT openingChanged();
    setNote(openedNote(pass->workspace.name, pass->placed, pass->missing));
}
