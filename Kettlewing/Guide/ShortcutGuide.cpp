#include "Kettlewing/Guide/ShortcutGuide.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Guide/GuideView.h"
#include "Platform/AppMenus.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/KeyActivity.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

ShortcutGuide& ShortcutGuide::shared()
{
    static QPointer<ShortcutGuide> guide;
    return SharedObjects::one(guide, [] { return new ShortcutGuide(installedServices()); });
}

ShortcutGuide::Services ShortcutGuide::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.clock = Platform::shared<Clock>();
    s.apps = Platform::shared<RunningApps>();
    s.menus = Platform::shared<AppMenus>();
    s.keys = Platform::shared<KeyActivity>();
    s.isOn = [] { return Caddow::shared().isOn(ToolID::shortcutGuide); };
    s.shortcutText = [] {
        const auto shortcut = Caddow::shared().workingShortcut(ToolID::shortcutGuide);
        return shortcut ? shortcut->display() : QString();
    };
    s.background = [](std::function<void()> work, std::function<void()> done) {
        QPointer<QCoreApplication> app(qApp);
        QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), app]() mutable {
            work();
            if (app) QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        });
    };
    s.ownPid = QCoreApplication::applicationPid();
    return s;
}

ShortcutGuide::ShortcutGuide(Services services, QObject* parent)
    : QObject(parent), m_s(std::move(services)), m_timer(new QTimer(this))
{
    m_holdCommand = m_s.defaults->boolValue(QString::fromLatin1(holdCommandKey)).value_or(false);
    m_timer->setInterval(pollMs);
    connect(m_timer, &QTimer::timeout, this, &ShortcutGuide::poll);
}

ShortcutGuide::~ShortcutGuide()
{
    if (m_panel) delete m_panel.data();
}

void ShortcutGuide::setHoldCommand(bool on)
{
    m_holdCommand = on;
    m_s.defaults->setBool(QString::fromLatin1(holdCommandKey), on);
    stop();
    if (m_s.isOn && m_s.isOn()) start();
    emit holdCommandChanged();
}

bool ShortcutGuide::isPolling() const
{
    return m_timer->isActive();
}

void ShortcutGuide::start()
{
    if (m_timer->isActive() || !m_holdCommand) return;
    m_keyWatch = m_s.keys->watch();
    m_timer->start();
}

void ShortcutGuide::stop()
{
    m_timer->stop();
    m_keyWatch.reset();
    m_hold = {};
    ++m_generation;
    hide();
}

void ShortcutGuide::poll()
{
    const PointerState state = m_s.apps->pointer();
    const GuideRules::Modifiers held{state.super, state.shift, state.alt, state.control};
    const bool commandUp = !held.command;
    if (commandUp && m_showing) {
        // ⌘ went up while a read it asked for is under way: that read shows nothing.
        ++m_generation;
        m_showing = false;
    }
    // Whole milliseconds: a second held is a second, not a hair under after many ticks.
    const double now = std::round(m_s.clock->now() * 1000) / 1000;
    switch (m_hold.tick(held, now, m_s.keys->secondsSinceKeyDown(), bool(m_panel), m_showing)) {
    case GuideRules::HoldAction::show:
        m_showing = true;
        show();
        break;
    case GuideRules::HoldAction::hide:
        hide();
        break;
    case GuideRules::HoldAction::none:
        break;
    }
}

void ShortcutGuide::toggle()
{
    if (m_panel)
        hide();
    else
        show();
}

void ShortcutGuide::show()
{
    const auto front = m_s.apps->focusedWindow();
    if (!front || front->pid <= 0 || front->pid == m_s.ownPid) {
        m_showing = false;
        return;
    }
    read(front->pid, m_showing);
}

bool ShortcutGuide::showForPrevious()
{
    std::optional<qint64> pid;
    if (const auto front = m_s.apps->focusedWindow(); front && front->pid > 0 && front->pid != m_s.ownPid)
        pid = front->pid;
    // Ours in front: the window the user had before is the frontmost of the others, as the
    // window manager stacks them.
    if (!pid)
        for (const DesktopWindow& w : m_s.apps->windows())
            if (w.layer == 0 && w.pid > 0 && w.pid != m_s.ownPid) {
                pid = w.pid;
                break;
            }
    if (!pid) return false;
    read(*pid, false);
    return true;
}

void ShortcutGuide::read(qint64 pid, bool heldOpen)
{
    QString name;
    for (const RunningApp& app : m_s.apps->runningApps())
        if (app.pid == pid) name = app.name;
    if (name.isEmpty()) name = QStringLiteral("This app");

    const quint64 generation = ++m_generation;
    auto result = std::make_shared<AppMenuRead>();
    auto menus = m_s.menus;
    QPointer<ShortcutGuide> self(this);
    m_s.background([menus, pid, result] { *result = menus->read(pid, readDeadline); },
                   [self, generation, result, name, heldOpen] {
                       if (!self || generation != self->m_generation) return;
                       // The first menu is the system's elsewhere; here it is a placeholder.
                       QStringList titles = result->titles;
                       if (!titles.isEmpty()) titles[0] = QStringLiteral("Apple");
                       QList<MenuShortcut> items;
                       for (const AppMenuItem& item : result->items) {
                           if (item.title.isEmpty() || !item.key) continue;
                           if (const auto keys = MenuKeys::keys(*item.key))
                               items << MenuShortcut{item.menu, item.title, *keys};
                       }
                       self->present(name, MenuKeys::group(items, titles), heldOpen);
                   });
}

void ShortcutGuide::present(const QString& name, const QList<MenuGroup>& groups, bool heldOpen)
{
    hide();
    QString hint;
    if (heldOpen) {
        hint = QStringLiteral("Let go of ⌘ to close");
    } else if (const QString keys = m_s.shortcutText ? m_s.shortcutText() : QString(); !keys.isEmpty()) {
        hint = QStringLiteral("Press ") + keys + QStringLiteral(" again to close");
    }
    m_panel = GuidePanel::present(name, groups, hint);
    m_showing = false;
    emit panelChanged();
}

void ShortcutGuide::hide()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
        emit panelChanged();
    }
    m_showing = false;
}
