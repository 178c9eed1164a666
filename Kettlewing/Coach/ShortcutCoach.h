#pragma once

#include "KettlewingKit/Guide/CoachMemory.h"

#include <QJsonValue>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class AppMenus;
class Clock;
class Defaults;
class PointerEvents;
class RunningApps;
class SystemLog;

// The shortcut coach: when a menu item with a shortcut is chosen with the mouse in the front
// app, a toast shows the shortcut for next time, a limited number of times per tip. One
// instance on the main thread for the life of the process.
class ShortcutCoach : public QObject {
    Q_OBJECT
public:
    static constexpr const char* memoryKey = "coach.memory";
    static constexpr const char* limitKey = "coach.limit";
    static constexpr qint64 defaultLimit = 3;
    // A pick counts when the menu closed and the button went up this recently (strictly), and
    // the item was selected within the longer time, before that close.
    static constexpr qint64 closeWindowMs = 600;
    static constexpr qint64 itemWindowMs = 2000;
    static constexpr double toastSeconds = 2.6;

    struct Tip {
        QString app;
        QString appName;
        QString item;
        QString keys;
        friend bool operator==(const Tip&, const Tip&) = default;
    };

    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<RunningApps> apps;
        std::shared_ptr<AppMenus> menus;
        std::shared_ptr<PointerEvents> pointer;
        std::shared_ptr<SystemLog> log;
        std::function<void(const QString& title, const QString& detail)> toast;
        qint64 ownPid = 0;
    };

    static ShortcutCoach& shared();
    static Services installedServices();
    explicit ShortcutCoach(Services services, QObject* parent = nullptr);
    ~ShortcutCoach() override;

    const CoachMemory& memory() const { return m_memory; }
    void setMemory(const CoachMemory& memory);
    qint64 limit() const { return m_limit; }
    void setLimit(qint64 limit);
    const std::optional<Tip>& lastTip() const { return m_lastTip; }
    qint64 observedPid() const { return m_observedPid; }
    bool isRunning() const { return bool(m_windowWatch); }

    // Begins watching when the accessibility bus answers; again does nothing.
    void start();
    void stop();
    // Turns the last tip off for good.
    void muteLast();

signals:
    void memoryChanged();
    void limitChanged();
    void lastTipChanged();

private:
    struct Picked {
        QString title;
        QString keys;
        qint64 atMs;
    };
    void watch(qint64 pid);
    void unwatch();
    void selected(const QString& title, const std::optional<QString>& keys);
    void closed();
    void mouseUp(QPointF at);
    void check();
    void persistMemory();

    Services m_s;
    CoachMemory m_memory;
    std::optional<QJsonValue> m_unreadable;
    qint64 m_limit = defaultLimit;
    std::optional<Tip> m_lastTip;
    std::shared_ptr<void> m_windowWatch;
    std::shared_ptr<void> m_mouse;
    std::shared_ptr<void> m_menuWatch;
    qint64 m_observedPid = 0;
    qint64 nowMs() const;
    // Whole milliseconds on the clock, so that 0.6 s is exactly 0.6 s.
    qint64 m_lastMouseUp = std::numeric_limits<qint64>::min() / 2;
    qint64 m_lastClosed = std::numeric_limits<qint64>::min() / 2;
    std::optional<Picked> m_lastItem;
};
