#pragma once

#include "KettlewingKit/Awake/AwakePlan.h"
#include "Platform/PowerAssertion.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class QTimer;
class RunningApps;

// Runs the keep-awake tool: holds the active plan, keeps a power assertion while it runs,
// checks it every five seconds, ends it with a reason, stores it so that a relaunch resumes
// it, and keeps the tool's three options. Lives on the main thread; views follow its signals.
class AwakeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn NOTIFY planChanged)
    Q_PROPERTY(double tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(bool keepDisplayOn READ keepDisplayOn WRITE setKeepDisplayOn NOTIFY keepDisplayOnChanged)
    Q_PROPERTY(
        qint64 shortcutMinutes READ shortcutMinutes WRITE setShortcutMinutes NOTIFY shortcutMinutesChanged)
    Q_PROPERTY(qint64 quietSeconds READ quietSeconds WRITE setQuietSeconds NOTIFY quietSecondsChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    static constexpr int checkIntervalMs = 5000;
    static inline const QString assertionName = QStringLiteral("Kettlewing Awake");

    // Loads the options and resumes a stored plan, with the services installed in Platform.
    explicit AwakeController(QObject* parent = nullptr);
    AwakeController(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                    std::shared_ptr<PowerAssertion> power, std::shared_ptr<RunningApps> apps,
                    QObject* parent = nullptr);
    // Gives back the assertion; the stored plan stays for the next launch to resume.
    ~AwakeController() override;

    // The app's controller, built on first use (Awake's launch entry) and kept for the process;
    // the tray shows while its plan runs.
    static AwakeController& shared();

    bool isOn() const { return m_plan.has_value(); }
    // The active plan; absent while Awake is off.
    const std::optional<AwakePlan>& plan() const { return m_plan; }
    // Why the last plan ended; cleared when a plan starts.
    const std::optional<QString>& lastEnded() const { return m_lastEnded; }
    // When a check last kept the computer awake; countdowns redraw when it moves.
    double tick() const { return m_tick; }
    // Why the computer may sleep although a plan runs (no power service took the request);
    // empty when all is well.
    QString problem() const { return m_problem; }

    bool keepDisplayOn() const { return m_keepDisplayOn; }
    qint64 shortcutMinutes() const { return m_shortcutMinutes; }
    qint64 quietSeconds() const { return m_quietSeconds; }
    // Each stores its preference at once; the display setting also re-makes the assertion of
    // an active plan, even when the value does not change.
    void setKeepDisplayOn(bool on);
    void setShortcutMinutes(qint64 minutes);
    void setQuietSeconds(qint64 seconds);

    // Activates a plan, replacing any active one without recording an end reason.
    void start(const AwakePlan& plan);
    // Ends the active plan, if any, and records the reason; also valid while off.
    void stop(const std::optional<QString>& reason = std::nullopt);
    // What the tool's hot key does: stop a running plan, else start one of `shortcutMinutes`.
    void toggleFromShortcut();

    // The five-second step: probes a watched path, decides, and ends the plan or moves `tick`.
    // The timer queues it; tests call it directly instead of waiting.
    void check();
    // Whether the check timer runs: only while a plan is on.
    bool isCheckTimerActive() const;
    // Whether an assertion is held now (none while off, or when the system refused it).
    bool holdsAssertion() const;

Q_SIGNALS:
    void planChanged();
    void lastEndedChanged();
    void tickChanged();
    void problemChanged();
    void keepDisplayOnChanged(bool on);
    void shortcutMinutesChanged(qint64 minutes);
    void quietSecondsChanged(qint64 seconds);

private:
    void resumeStoredPlan();
    void refreshAssertion();
    void releaseAssertion();
    // The snapshot the decision step reads for `plan`.
    AwakeWorld world(const AwakePlan& plan) const;
    void setProblem(const QString& problem);
    void setLastEnded(const std::optional<QString>& reason);

    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<PowerAssertion> m_power;
    std::shared_ptr<RunningApps> m_apps;

    std::optional<AwakePlan> m_plan;
    std::optional<QString> m_lastEnded;
    double m_tick = 0;
    QString m_problem;
    bool m_keepDisplayOn = true;
    qint64 m_shortcutMinutes = 0;
    qint64 m_quietSeconds = 120;

    std::unique_ptr<PowerAssertion::Hold> m_assertion;
    QTimer* m_timer = nullptr;
    std::optional<QString> m_lastSignature;
    std::optional<double> m_lastChange;
    // Bumped whenever the assertion changes, so a late refusal of an old one is ignored.
    quint64 m_assertionGeneration = 0;
};
