/*
 * Follows other apps' windows and brings closed ones back. start() subscribes to window events and
 * attaches the running apps; track() keeps a snapshot of each window, since a destroyed one can't
 * be asked any more, and windowClosed() turns the last snapshot into a list entry. reopen() goes
 * by the document or the app's own menu item, then placeWhenBack() restores the frame. The lists
 * and hashes belong to the main thread: slow questions to apps run through the background service,
 * whose work gets copies and leaves its answer in a shared box for the main-thread step.
 */
#include "Kettlewing/Reopen/ReopenWindows.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Reopen/ReopenLaunch.h"
#include "Kettlewing/Windows/HUD.h"
#include "Platform/AppMenus.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

namespace {

std::optional<RunningApp> appWithPid(RunningApps& apps, qint64 pid)
{
    for (const RunningApp& app : apps.runningApps())
        if (app.pid == pid) return app;
    return std::nullopt;
}

// A document comes back only as an existing regular file that isn't a program.
std::optional<std::filesystem::path> reopenableFile(const QString& document)
{
    // Strict parsing rejects a malformed address instead of repairing it. A web address parses but
    // isn't local, so it ends here too.
    const QUrl url(document, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const std::filesystem::path local(QFile::encodeName(url.toLocalFile()).toStdString());
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are followed, so the target is what gets judged. A missing file is reported through ec
    // rather than thrown.
    const fs::file_status st = fs::status(local, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    // One execute bit, whoever it is for, is enough to refuse: mode 0755 is turned down, 0644 goes
    // through.
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((st.permissions() & exec) != fs::perms::none) return std::nullopt;
    return local;
}

} // namespace

ReopenWindows& ReopenWindows::shared()
{
    static QPointer<ReopenWindows> tool;
    return SharedObjects::one(tool, [] { return new ReopenWindows(installedServices()); });
}

ReopenWindows::Services ReopenWindows::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.clock = Platform::shared<Clock>();
    s.apps = Platform::shared<RunningApps>();
    s.menus = Platform::shared<AppMenus>();
    s.log = Platform::shared<SystemLog>();
    s.toast = [](const QString& title, const QString& detail) {
        HUD::show(title, detail, std::nullopt, toastSeconds);
    };
    // The delay is turned into whole milliseconds: 0.6 becomes 600.
    s.later = [](double seconds, std::function<void()> step) {
        QTimer::singleShot(int(seconds * 1000), qApp, std::move(step));
    };
    // The work runs on a pool thread; the second step is queued to the application object's
    // thread, and dropped if that object is already gone.
    s.background = [](std::function<void()> work, std::function<void()> done) {
        QPointer<QCoreApplication> app(qApp);
        QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), app]() mutable {
            work();
            if (app) QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        });
    };
    s.launch = launchDesktopApp;
    // A process counts as running while it has a directory under /proc. This overload answers
    // false on an error instead of throwing.
    s.isRunning = [](qint64 pid) {
        std::error_code ec;
        return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid), ec);
    };
    s.ownPid = QCoreApplication::applicationPid();
    return s;
}

ReopenWindows::ReopenWindows(Services services, QObject* parent) : QObject(parent), m_s(std::move(services))
{
    // No stored value leaves the list empty. A value that can't be parsed also leaves it empty,
    // but is held in m_unreadable so that the next persist() can set it aside before writing over
    // the key.
    const QJsonValue stored = m_s.defaults->value(QString::fromLatin1(closedKey));
    if (!stored.isUndefined()) {
        if (auto list = ClosedWindows::fromJson(stored))
            m_closed = *list;
        else
            m_unreadable = stored;
    }
}

ReopenWindows::~ReopenWindows() = default;

// Empty both when the app has no such item and while the search started by attach() is still under
// way.
std::optional<QStringList> ReopenWindows::reopenItemOf(qint64 pid) const
{
    const auto it = m_reopenItems.find(pid);
    if (it == m_reopenItems.end()) return std::nullopt;
    return *it;
}

// Each change to m_closed after construction has to end here: this both saves the list and emits
// the signal that the views rebuild from.
void ReopenWindows::persist()
{
    const QString key = QString::fromLatin1(closedKey);
    // What couldn't be read is kept aside once, not overwritten unseen.
    if (m_unreadable) {
        m_s.defaults->setValue(key + QLatin1String(".unreadable"), *m_unreadable);
        if (m_s.log)
            m_s.log->write(
                QStringLiteral("the closed-window list couldn't be read; it was kept as %1.unreadable")
                    .arg(key));
        m_unreadable.reset();
    }
    m_s.defaults->setValue(key, ClosedWindows::toJson(m_closed));
    emit closedChanged();
}

void ReopenWindows::start()
{
    // m_watch doubles as the on switch. Returning before it is set leaves the tool off, so start()
    // can be tried again once the menus are available.
    if (m_watch || !m_s.menus->available()) return;
    WindowEvents events;
    events.opened = [this](quint32 w) { track(w); };
    events.titleChanged = [this](quint32 w) { track(w); };
    events.activated = [this](quint32 w) {
        if (w) track(w);
    };
    // Only a destroyed window was closed: windows leave the list for a moment whenever the
    // window manager restarts.
    events.destroyed = [this](quint32 w) { windowClosed(w); };
    m_watch = m_s.apps->watchWindows(std::move(events));
    if (!m_watch) return;
    // This has to come after the subscription: attach() calls track(), which does nothing while
    // m_watch is empty.
    for (const RunningApp& app : m_s.apps->runningApps())
        attach(app.pid);
}

void ReopenWindows::stop()
{
    m_watch.reset();
    // The keys are copied first because detach() removes from the same hash.
    const QList<qint64> pids = m_attached.keys();
    for (qint64 pid : pids)
        detach(pid);
}

void ReopenWindows::attach(qint64 pid)
{
    if (pid <= 0 || pid == m_s.ownPid || m_attached.contains(pid)) return;
    const auto app = appWithPid(*m_s.apps, pid);
    // An app may be listed as skipped under either of its two ids, so both are looked up.
    if (!app || app->id.isEmpty() || ClosedWindows::skipped().contains(app->id) ||
        ClosedWindows::skipped().contains(app->desktopID))
        return;
    // Marked before its windows are tracked. Otherwise track() would take the app for a new one
    // and schedule another attach() instead of recording the window.
    m_attached.insert(pid, true);
    for (const DesktopWindow& w : m_s.apps->appWindows(pid))
        track(w.id);
    // The app's own reopen item, searched once per attach, off the main thread.
    auto menus = m_s.menus;
    auto path = std::make_shared<std::optional<QStringList>>();
    QPointer<ReopenWindows> self(this);
    m_s.background(
        [menus, pid, path] { *path = menus->findItem(pid, ClosedWindows::isReopenItem, menuDeadline); },
        [self, pid, path] {
            // The app may have been detached during the search. Storing the item then would leave
            // it behind under a process id that is no longer followed.
            if (!self || !self->m_attached.contains(pid)) return;
            if (*path)
                self->m_reopenItems.insert(pid, **path);
            else
                self->m_reopenItems.remove(pid);
        });
}

// Drops what is held for a process, so a later one with the same id starts afresh. Entries already
// in the closed list stay.
void ReopenWindows::detach(qint64 pid)
{
    m_attached.remove(pid);
    m_reopenItems.remove(pid);
    m_known.removeIf([pid](const Known& k) { return k.pid == pid; });
}

// Runs when a window opens, changes title or is activated, and replaces its snapshot with the
// current title, frame and app. The frame recorded for a closed window is therefore the one from
// its last such event.
void ReopenWindows::track(quint32 window)
{
    if (!m_watch) return;
    const auto w = m_s.apps->window(window);
    if (!w || w->pid <= 0 || w->pid == m_s.ownPid) return;
    auto known =
        std::find_if(m_known.begin(), m_known.end(), [window](const Known& k) { return k.window == window; });
    if (known == m_known.end()) {
        // A window first seen must be one of its app's ordinary windows: dialogs and panels
        // never come back.
        const QList<DesktopWindow> ordinary = m_s.apps->appWindows(w->pid);
        if (std::none_of(ordinary.begin(), ordinary.end(),
                         [window](const DesktopWindow& d) { return d.id == window; }))
            return;
        // An app that started since: attached once it had a moment to show its menus.
        if (!m_attached.contains(w->pid)) {
            // Returning without a snapshot loses nothing, as attach() tracks all the app's
            // ordinary windows. Several windows opening during the delay schedule several calls;
            // the first one attaches the app and the others return early.
            const qint64 pid = w->pid;
            QPointer<ReopenWindows> self(this);
            m_s.later(attachDelay, [self, pid] {
                if (self && self->m_watch) self->attach(pid);
            });
            return;
        }
    }
    const auto app = appWithPid(*m_s.apps, w->pid);
    // By the desktop entry that starts it where one is known, so that it can be started again.
    const QString launch = app ? app->launchID() : QString();
    const QString id = !launch.isEmpty() ? launch : w->appID;
    if (id.isEmpty() || ClosedWindows::skipped().contains(id)) return;
    const QString name = app && !app->name.isEmpty() ? app->name : id;
    ClosedWindow info(id, name, w->title, std::nullopt, std::nullopt,
                      w->frame.isValid() ? std::optional<QRectF>(w->frame) : std::nullopt, m_s.clock->now());
    // Until the app answers again, a window still titled the same shows the same document.
    if (known != m_known.end()) {
        // When the title goes from a.txt to b.txt, the document of a.txt is dropped at once, so
        // closing the window before the app answers can't record the wrong file.
        if (known->info.title == info.title) info.document = known->info.document;
        known->info = info;
    } else {
        m_known << Known{window, w->pid, info};
    }
    // Comes after the snapshot is stored, because the answer is matched against the title in it.
    readDocument(window, w->pid, w->title);
}

// Asks the app in the background which document the window shows. The answer is kept if the
// snapshot still has the title that was asked about; a late answer for an earlier title is
// dropped. An empty answer is stored too, clearing a document the app no longer reports.
void ReopenWindows::readDocument(quint32 window, qint64 pid, const QString& title)
{
    auto menus = m_s.menus;
    auto document = std::make_shared<std::optional<QString>>();
    QPointer<ReopenWindows> self(this);
    m_s.background([menus, pid, title, document] { *document = menus->document(pid, title, menuDeadline); },
                   [self, window, title, document] {
                       if (!self) return;
                       for (Known& k : self->m_known)
                           if (k.window == window && k.info.title == title) k.info.document = *document;
                   });
}

void ReopenWindows::windowClosed(quint32 window)
{
    const auto known =
        std::find_if(m_known.begin(), m_known.end(), [window](const Known& k) { return k.window == window; });
    if (known == m_known.end()) return;
    Known gone = *known;
    m_known.erase(known);
    QPointer<ReopenWindows> self(this);
    // When an app quits, its windows can go before its process does. Checking at once would take
    // them for windows closed by hand, so the process gets closeDelay, 0.6 seconds, to disappear.
    m_s.later(closeDelay, [self, gone]() mutable {
        if (!self) return;
        // Windows that went because their app quit are never recorded.
        if (!self->m_s.isRunning(gone.pid)) {
            self->detach(gone.pid);
            return;
        }
        // Looked up now rather than when the window was tracked, since the menu search may have
        // finished in between.
        if (const auto it = self->m_reopenItems.find(gone.pid); it != self->m_reopenItems.end())
            gone.info.reopenItem = *it;
        gone.info.closed = self->m_s.clock->now();
        // The front of this list is taken as the newest entry, by reopen() without an argument and
        // by the menu row.
        self->m_closed = ClosedWindows::push(gone.info, self->m_closed, ClosedWindows::limit);
        self->persist();
    });
}

// Takes one of three ways: hand the document to the app, press the reopen item in the app's menu
// (starting the app first if it isn't running), or say that there is no way back.
void ReopenWindows::reopen(std::optional<ClosedWindow> entry)
{
    if (!entry) {
        if (m_closed.isEmpty()) {
            m_s.toast(QStringLiteral("No closed windows"),
                      QStringLiteral("Close a window and it can come back with this key."));
            return;
        }
        entry = m_closed.first();
    }
    // The entry may be a copy held by a button, so it is found by id. If it has already left the
    // list, nothing is removed and the reopening still goes ahead.
    const QString id = entry->id;
    m_closed.removeIf([&id](const ClosedWindow& w) { return w.id == id; });
    persist();

    const ClosedWindow::Route route = entry->route();
    if (const auto* doc = std::get_if<ClosedWindow::ByDocument>(&route)) {
        const auto file = reopenableFile(doc->document);
        if (!file) return;
        // The launch stands first in the condition, so it happens for an entry without a frame
        // too; just the placing is left out.
        if (!m_s.launch(entry->bundleID, file) || !entry->frame) return;
        QPointer<ReopenWindows> self(this);
        // No earlier windows are passed, because the search goes by document: a window that
        // already showed it is a match as well.
        m_s.later(frameDelay, [self, entry = *entry] {
            if (self) self->placeWhenBack(entry, {}, frameTries);
        });
        return;
    }
    if (std::holds_alternative<ClosedWindow::ByMenu>(route)) {
        std::optional<RunningApp> running;
        for (const RunningApp& app : m_s.apps->runningApps())
            if (app.goesBy(entry->bundleID)) {
                running = app;
                break;
            }
        // The window the press brings back is the one the app didn't show before.
        const ClosedWindow closedEntry = *entry;
        // Works in two steps. Called just before the press, it notes the windows the app has then;
        // the function it returns runs after the press and looks for one that isn't among them.
        // With 11 and 12 noted and 11, 12 and 15 found later, 15 gets the frame. The first step
        // uses self unchecked, so callers check it.
        const auto placeAfterPress = [closedEntry](QPointer<ReopenWindows> self) {
            QSet<quint32> before;
            for (const DesktopWindow& w : self->m_s.apps->windowsOfApp(closedEntry.bundleID))
                before.insert(w.id);
            return [self, closedEntry, before] {
                if (!self || !closedEntry.frame) return;
                self->m_s.later(frameDelay, [self, closedEntry, before] {
                    if (self) self->placeWhenBack(closedEntry, before, frameTries);
                });
            };
        };
        // An app may run with no window left (closing its last one need not quit it): it is
        // asked for the window, not started a second time.
        std::optional<qint64> pid;
        if (running)
            pid = running->pid;
        else if (const QList<qint64> processes = m_s.apps->processesOf(entry->bundleID); !processes.isEmpty())
            pid = processes.first();
        if (pid) {
            // A process without windows has nothing to activate, but its menu item is pressed all
            // the same.
            const QList<DesktopWindow> windows = m_s.apps->appWindows(*pid);
            if (!windows.isEmpty()) m_s.apps->activateWindow(windows.first().id);
            QPointer<ReopenWindows> self(this);
            m_s.later(pressDelay, [self, pid = *pid, placeAfterPress] {
                if (self) self->pressReopenItem(pid, placeAfterPress(self));
            });
            return;
        }
        // Not running: start it; its own item is found and pressed once it shows a window.
        if (!m_s.launch(entry->bundleID, std::nullopt)) return;
        const QString appID = entry->bundleID;
        QPointer<ReopenWindows> self(this);
        auto tries = std::make_shared<int>(0);
        // The function holds the pointer that owns it, so that it can schedule itself again.
        // Emptying it after success or the last try breaks that cycle. Each timer runs its own
        // copy, so the one running isn't destroyed by this.
        auto wait = std::make_shared<std::function<void()>>();
        *wait = [self, appID, tries, wait, placeAfterPress] {
            if (!self) return;
            for (const RunningApp& app : self->m_s.apps->runningApps())
                if (app.goesBy(appID) && !self->m_s.apps->appWindows(app.pid).isEmpty()) {
                    self->pressReopenItem(app.pid, placeAfterPress(self));
                    *wait = nullptr;
                    return;
                }
            // Twenty looks in all: the first after attachDelay, 1.0 second, then one each half
            // second, so the last comes about 10.5 seconds after the launch.
            if (++*tries < 20)
                self->m_s.later(0.5, *wait);
            else
                *wait = nullptr;
        };
        m_s.later(attachDelay, *wait);
        return;
    }
    m_s.toast(QStringLiteral("Can't bring that one back"),
              entry->appName + QStringLiteral(" didn\u2019t say what \u201C") + entry->title +
                  QStringLiteral("\u201D showed."));
}

void ReopenWindows::placeWhenBack(const ClosedWindow& entry, const QSet<quint32>& before, int triesLeft)
{
    if (!entry.frame) return;
    QList<DesktopWindow> windows = m_s.apps->windowsOfApp(entry.bundleID);
    const std::optional<QString> document =
        entry.document && entry.document->startsWith(QLatin1String("file://")) ? entry.document
                                                                               : std::nullopt;
    // Windows that were there before the press are ruled out here. With a document they stay in,
    // since the app may have shown it in a window it already had.
    if (!document) windows.removeIf([&before](const DesktopWindow& w) { return before.contains(w.id); });
    QPointer<ReopenWindows> self(this);
    // The current look counts as one of triesLeft. Starting from 10, there are nine more at
    // half-second steps; with frameDelay before the first, the last comes after about 5.3 seconds,
    // plus the time the apps take to answer.
    const auto again = [self, entry, before, triesLeft] {
        if (self && triesLeft > 1)
            self->m_s.later(0.5, [self, entry, before, triesLeft] {
                if (self) self->placeWhenBack(entry, before, triesLeft - 1);
            });
    };
    if (!document) {
        if (windows.isEmpty()) return again();
        // If several new windows have appeared, the first one listed gets the frame.
        m_s.apps->setWindowFrame(windows.first().id, *entry.frame);
        return;
    }
    // The window showing that document, as the app says over the accessibility bus.
    auto menus = m_s.menus;
    auto found = std::make_shared<std::optional<quint32>>();
    m_s.background(
        [menus, windows, document, found] {
            // Each window is a separate question with its own deadline, so a slow app can hold
            // this loop for several times menuDeadline. The document has a value here, so a window
            // without an answer doesn't match.
            for (const DesktopWindow& w : windows)
                if (menus->document(w.pid, w.title, menuDeadline) == document) {
                    *found = w.id;
                    return;
                }
        },
        [self, entry, found, again] {
            if (!self) return;
            if (*found)
                self->m_s.apps->setWindowFrame(**found, *entry.frame);
            else
                again();
        });
}

void ReopenWindows::pressReopenItem(qint64 pid, std::function<void()> pressed)
{
    // Only a path this run found in that app, checked again before the press: a stored entry
    // can never press anything else.
    auto menus = m_s.menus;
    std::optional<QStringList> known;
    // Copied on the main thread, because the background work must not read the hash.
    if (const auto it = m_reopenItems.find(pid); it != m_reopenItems.end()) known = *it;
    m_s.background(
        [menus, pid, known] {
            // The item may not be known yet, as with an app that was started a moment ago; then it
            // is searched for here, before the press.
            const auto path = known ? known : menus->findItem(pid, ClosedWindows::isReopenItem, menuDeadline);
            if (path) menus->press(pid, *path, ClosedWindows::isReopenItem, menuDeadline);
        },
        [pressed = std::move(pressed)] {
            // Runs whether or not an item was found and pressed. If no new window shows up,
            // placeWhenBack() stops when its tries are used up.
            if (pressed) pressed();
        });
}

void ReopenWindows::remove(const ClosedWindow& entry)
{
    // The id is copied because the entry passed in may itself be an element of the list being
    // changed.
    const QString id = entry.id;
    m_closed.removeIf([&id](const ClosedWindow& w) { return w.id == id; });
    persist();
}

void ReopenWindows::clear()
{
    m_closed.clear();
    // The empty list is saved as well, or the old entries would be back at the next start.
    persist();
}
