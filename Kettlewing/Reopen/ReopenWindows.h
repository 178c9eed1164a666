#pragma once

#include "KettlewingKit/Reopen/ClosedWindow.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class AppMenus;
class Clock;
class Defaults;
class RunningApps;
class SystemLog;

// The reopen tool: while on, tracks other apps' ordinary windows and records each one closed
// while its app keeps running; brings an entry back by its document or by the app's own
// "Reopen Closed Window" item. One instance on the main thread for the life of the process.
class ReopenWindows : public QObject {
    Q_OBJECT
public:
    static constexpr const char* closedKey = "reopen.closed";
    static constexpr double closeDelay = 0.6;
    static constexpr double attachDelay = 1.0;
    static constexpr double pressDelay = 0.3;
    // After the app opened the document, or took the press of its reopen item, before the window
    // that came back is given its frame; looked for again a few times while the app is slow.
    static constexpr double frameDelay = 0.8;
    static constexpr int frameTries = 10;
    static constexpr double toastSeconds = 1.8;
    // The whole of one menu search or press; a hung app holds up nothing else.
    static constexpr double menuDeadline = 2.0;

    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<RunningApps> apps;
        std::shared_ptr<AppMenus> menus;
        std::shared_ptr<SystemLog> log;
        std::function<void(const QString& title, const QString& detail)> toast;
        // Runs `step` on the main thread `seconds` from now.
        std::function<void(double seconds, std::function<void()> step)> later;
        // Runs `work` off the main thread, then `done` on it.
        std::function<void(std::function<void()> work, std::function<void()> done)> background;
        // Starts the app by its desktop id, with the file when given; false when it couldn't.
        std::function<bool(const QString& appID, const std::optional<std::filesystem::path>& file)> launch;
        // Whether the process still runs.
        std::function<bool(qint64 pid)> isRunning;
        qint64 ownPid = 0;
    };

    static ReopenWindows& shared();
    static Services installedServices();
    explicit ReopenWindows(Services services, QObject* parent = nullptr);
    ~ReopenWindows() override;

    const QList<ClosedWindow>& closed() const { return m_closed; }
    bool isStarted() const { return bool(m_watch); }

    // Begins tracking when the accessibility bus answers; again does nothing.
    void start();
    // Ends tracking; the list stays.
    void stop();
    // Brings the entry back (the newest without one), or says why not. The entry leaves the
    // list first, whatever happens.
    void reopen(std::optional<ClosedWindow> entry = std::nullopt);
    void remove(const ClosedWindow& entry);
    void clear();

    // What the tool knows now; for tests.
    int trackedWindows() const { return int(m_known.size()); }
    std::optional<QStringList> reopenItemOf(qint64 pid) const;

signals:
    void closedChanged();

private:
    struct Known {
        quint32 window;
        qint64 pid;
        ClosedWindow info;
    };
    void attach(qint64 pid);
    void detach(qint64 pid);
    void track(quint32 window);
    void windowClosed(quint32 window);
    void persist();
    void pressReopenItem(qint64 pid, std::function<void()> pressed = {});
    void readDocument(quint32 window, qint64 pid, const QString& title);
    // Gives the window that came back for `entry` its recorded frame: the app's window showing
    // the entry's document, or else one of its windows that isn't in `before`.
    void placeWhenBack(const ClosedWindow& entry, const QSet<quint32>& before, int triesLeft);

    Services m_s;
    QList<ClosedWindow> m_closed;
    std::optional<QJsonValue> m_unreadable;
    std::shared_ptr<void> m_watch;
    QList<Known> m_known;
    QHash<qint64, bool> m_attached;
    QHash<qint64, QStringList> m_reopenItems;
};
