/*
 * Watches the app in front for menu picks made with the mouse and shows the item's shortcut in a
 * toast. Window activations choose the app whose menus are watched; item selections, menu closings
 * and button releases each note what happened and call check, which goes on once their times fit
 * together. The memory decides whether a tip is still due, and it is stored before the toast
 * appears. stop releases the three watch handles.
 */
#include "Kettlewing/Coach/ShortcutCoach.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Windows/HUD.h"
#include "Platform/AppMenus.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/PointerEvents.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"

#include <QCoreApplication>
#include <cmath>

ShortcutCoach& ShortcutCoach::shared()
{
    static QPointer<ShortcutCoach> coach;
    return SharedObjects::one(coach, [] { return new ShortcutCoach(installedServices()); });
}

ShortcutCoach::Services ShortcutCoach::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.clock = Platform::shared<Clock>();
    s.apps = Platform::shared<RunningApps>();
    s.menus = Platform::shared<AppMenus>();
    s.pointer = Platform::shared<PointerEvents>();
    s.log = Platform::shared<SystemLog>();
    s.toast = [](const QString& title, const QString& detail) {
        HUD::show(title, detail, std::nullopt, toastSeconds);
    };
    s.ownPid = QCoreApplication::applicationPid();
    return s;
}

ShortcutCoach::ShortcutCoach(Services services, QObject* parent) : QObject(parent), m_s(std::move(services))
{
    // A stored value that doesn't decode is set aside in m_unreadable and the coach begins with a
    // default memory; persistMemory saves it under another key before the first write replaces it.
    const QJsonValue stored = m_s.defaults->value(QString::fromLatin1(memoryKey));
    if (!stored.isUndefined()) {
        if (auto memory = CoachMemory::fromJson(stored))
            m_memory = *memory;
        else
            m_unreadable = stored;
    }
    // A limit below zero would show nothing and count everything learned: the default instead.
    const auto limit = m_s.defaults->integer(QString::fromLatin1(limitKey));
    m_limit = limit && *limit >= 0 ? *limit : defaultLimit;
}

ShortcutCoach::~ShortcutCoach() = default;

qint64 ShortcutCoach::nowMs() const
{
    return std::llround(m_s.clock->now() * 1000);
}

void ShortcutCoach::persistMemory()
{
    const QString key = QString::fromLatin1(memoryKey);
    if (m_unreadable) {
        m_s.defaults->setValue(key + QLatin1String(".unreadable"), *m_unreadable);
        if (m_s.log)
            m_s.log->write(
                QStringLiteral("the coach's memory couldn't be read; it was kept as %1.unreadable").arg(key));
        m_unreadable.reset();
    }
    m_s.defaults->setValue(key, m_memory.toJson());
    emit memoryChanged();
}

void ShortcutCoach::setMemory(const CoachMemory& memory)
{
    m_memory = memory;
    persistMemory();
}

void ShortcutCoach::setLimit(qint64 limit)
{
    m_limit = std::max<qint64>(limit, 0);
    m_s.defaults->setInteger(QString::fromLatin1(limitKey), m_limit);
    emit limitChanged();
}

void ShortcutCoach::start()
{
    if (m_windowWatch || !m_s.menus->available()) return;
    WindowEvents events;
    events.activated = [this](quint32 window) {
        if (!window) return;
        if (const auto w = m_s.apps->window(window)) watch(w->pid);
    };
    m_windowWatch = m_s.apps->watchWindows(std::move(events));
    if (!m_windowWatch) return;
    m_mouse = m_s.pointer->watch(
        [this](const PointerEvent& e) {
            if (e.kind == PointerEvent::Kind::release && e.button == 1) mouseUp(e.position);
        },
        false);
    // The watch above reports later activations, so the app already in front is picked up here.
    if (const auto front = m_s.apps->focusedWindow()) watch(front->pid);
}

void ShortcutCoach::stop()
{
    m_windowWatch.reset();
    m_mouse.reset();
    unwatch();
}

void ShortcutCoach::watch(qint64 pid)
{
    // Our own windows coming to the front keep the app watched before.
    if (pid <= 0 || pid == m_s.ownPid || pid == m_observedPid) return;
    // The old watch goes first. If the new one fails, m_observedPid stays 0, so the next
    // activation of the same app tries again.
    unwatch();
    AppMenuEvents events;
    events.itemSelected = [this](const AppMenuItem& item) {
        // GTK pads some titles with spaces to line up its shortcut column.
        selected(item.title.trimmed(), item.key ? MenuKeys::keys(*item.key) : std::nullopt);
    };
    events.menuClosed = [this] { closed(); };
    m_menuWatch = m_s.menus->watch(pid, std::move(events));
    if (!m_menuWatch) return;
    m_observedPid = pid;
}

void ShortcutCoach::unwatch()
{
    m_menuWatch.reset();
    m_observedPid = 0;
}

void ShortcutCoach::selected(const QString& title, const std::optional<QString>& keys)
{
    // An item without a shortcut clears the pick before it, so the menu's closing can't show a tip
    // for the earlier item.
    if (title.isEmpty() || !keys)
        m_lastItem.reset();
    else
        m_lastItem = Picked{title, *keys, nowMs()};
    check();
}

void ShortcutCoach::closed()
{
    m_lastClosed = nowMs();
    check();
}

void ShortcutCoach::mouseUp(QPointF at)
{
    m_lastMouseUp = nowMs();
    // Only an item of the watched app's open menus counts; a tray menu of another app never
    // gets its tip filed under the front app.
    if (m_observedPid > 0)
        if (const auto item = m_s.menus->itemAt(m_observedPid, at)) {
            // selected runs check itself, hence the return. The release time is already noted
            // above, so check sees it.
            selected(item->title, item->key ? MenuKeys::keys(*item->key) : std::nullopt);
            return;
        }
    check();
}

// The release may come before or after the closing, so each event runs this test. Selected at 1000
// ms, released at 1040, closed at 1050: at the closing the ages are 50, 10 and 0, and 1050 is not
// before 1000, so the pick counts. Had the menu closed at 900 instead, the pick would wait for a
// later closing. Until the first closing and release, their times lie too far back to pass.
void ShortcutCoach::check()
{
    if (!m_lastItem) return;
    const qint64 now = nowMs();
    // The close that counts is the one that ended the pick: a menu that closed before the item
    // was selected (one left for the next along the menu bar) picked nothing.
    if (!(now - m_lastClosed < closeWindowMs && now - m_lastMouseUp < closeWindowMs &&
          now - m_lastItem->atMs < itemWindowMs && m_lastClosed >= m_lastItem->atMs))
        return;
    // Taken out of m_lastItem at once, so a later closing or release for the same pick can't show
    // the tip again. The pick is spent even when no tip follows.
    const Picked picked = *m_lastItem;
    m_lastItem.reset();
    std::optional<RunningApp> app;
    for (const RunningApp& a : m_s.apps->runningApps())
        if (a.pid == m_observedPid) app = a;
    if (!app || app->id.isEmpty()) return;
    if (!m_memory.shouldShow(app->id, picked.title, m_limit)) return;
    m_memory.record(app->id, picked.title);
    persistMemory();
    const QString name = app->name.isEmpty() ? QStringLiteral("this app") : app->name;
    m_lastTip = Tip{app->id, name, picked.title, picked.keys};
    emit lastTipChanged();
    m_s.toast(picked.keys, QStringLiteral("Next time: ") + picked.title + QStringLiteral(", in ") + name);
}

void ShortcutCoach::muteLast()
{
    if (!m_lastTip) return;
    // The key is made from the last tip, so the tip is cleared after the memory is written.
    m_memory.muted.insert(CoachMemory::key(m_lastTip->app, m_lastTip->item));
    persistMemory();
    m_lastTip.reset();
    emit lastTipChanged();
}
