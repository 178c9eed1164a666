#pragma once

#include "KettlewingKit/Windows/Workspace.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppLauncher;
class Clock;
class Defaults;
class RunningApps;
class SystemLog;
struct DesktopWindow;

// The workspaces tool: saves which applications are open with where each of their windows
// stands, and opens such a set again, starting what isn't running and putting every window
// back. One instance on the main thread for the life of the process.
class Workspaces : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<RunningApps> apps;
        std::shared_ptr<AppLauncher> launcher;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<SystemLog> log;
        // The usable area of every display now, the primary one first.
        std::function<QList<QRectF>()> areas;
        // Runs `work` on the main thread after `ms` milliseconds.
        std::function<void(int ms, std::function<void()> work)> later;
        qint64 ownPid = 0;
    };

    static constexpr int checks = 20;
    static constexpr int checkIntervalMs = 500;
    // How long placed windows have to reach their frames before those that didn't are left out
    // of the count.
    static constexpr int placeWaitMs = 1000;
    static constexpr int placeCheckMs = 100;

    static Workspaces& shared();
    static Services installedServices();

    // Reads the stored list.
    explicit Workspaces(Services services, QObject* parent = nullptr);
    ~Workspaces() override;

    const std::vector<Workspace>& all() const { return m_all; }
    // Stores the whole list at once.
    void setAll(std::vector<Workspace> all);
    std::optional<QUuid> opening() const { return m_opening; }
    std::optional<QString> note() const { return m_note; }

    // What is open now under `name`, not stored: the apps with at least one readable window,
    // sorted by name.
    Workspace snapshot(const QString& name) const;
    // Saves what is open now as a new workspace at the end of the list.
    void capture(const QString& name);
    // Saves what is open now in place of the workspace `id` (at the end of the list), but only
    // when some app window could be read; otherwise nothing changes and the note says why.
    void update(const QUuid& id);
    // Removes every workspace with this id.
    void remove(const QUuid& id);
    // Finds or starts each app of the workspace in turn and puts its windows back. Does nothing
    // while another workspace is opening.
    void open(const Workspace& workspace);

    // "Saved <name>: <n> app(s), <m> window(s)."
    static QString savedNote(const QString& name, int apps, int windows);
    // "<name>: <k> window(s) in place." and " Not found: A, B." when some are missing.
    static QString openedNote(const QString& name, int placed, const QStringList& missing);

Q_SIGNALS:
    void allChanged();
    void openingChanged();
    void noteChanged();

private:
    struct Pass;

    void load();
    void setNote(std::optional<QString> note);
    void store();
    // Every ordinary window of the app saved under this id, ours left out.
    QList<DesktopWindow> windowsOf(const QString& appID) const;
    void nextApp(std::shared_ptr<Pass> pass);
    void checkWindows(std::shared_ptr<Pass> pass, int checksLeft);
    void checkPlaced(std::shared_ptr<Pass> pass, std::vector<std::pair<quint32, QRectF>> asked, int waitedMs);
    void finish(std::shared_ptr<Pass> pass);

    Services m_services;
    std::vector<Workspace> m_all;
    std::optional<QUuid> m_opening;
    std::optional<QString> m_note;
    std::optional<QJsonValue> m_unreadable;
};
