#include "Kettlewing/Awake/AwakeController.h"

#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Core/TrayLook.h"
#include "KettlewingKit/Awake/ChangeProbe.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QPointer>
#include <QTimer>

namespace {
const QString keepDisplayOnKey = QStringLiteral("awake.keepDisplayOn");
const QString shortcutMinutesKey = QStringLiteral("awake.shortcutMinutes");
const QString quietSecondsKey = QStringLiteral("awake.quietSeconds");
const QString planKey = QStringLiteral("awake.plan");
} // namespace

AwakeController::AwakeController(QObject* parent)
    : AwakeController(Platform::shared<Defaults>(), Platform::shared<Clock>(),
                      Platform::shared<PowerAssertion>(), Platform::shared<RunningApps>(), parent)
{
}

AwakeController::AwakeController(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<PowerAssertion> power, std::shared_ptr<RunningApps> apps,
                                 QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_clock(std::move(clock)), m_power(std::move(power)),
      m_apps(std::move(apps))
{
    m_tick = m_clock->now();
    // Integers that are not whole, not finite or beyond 64 bits read as absent: the default.
    m_keepDisplayOn = m_defaults->boolValue(keepDisplayOnKey).value_or(true);
    m_shortcutMinutes = m_defaults->integer(shortcutMinutesKey).value_or(0);
    m_quietSeconds = m_defaults->integer(quietSecondsKey).value_or(120);
    resumeStoredPlan();
}

AwakeController::~AwakeController()
{
    releaseAssertion();
}

AwakeController& AwakeController::shared()
{
    static QPointer<AwakeController> awake;
    return SharedObjects::one(awake, [] {
        auto* a = new AwakeController;
        showAwakeInTray(*a, TrayLook::shared());
        return a;
    });
}

void AwakeController::resumeStoredPlan()
{
    const QJsonValue stored = m_defaults->value(planKey);
    if (stored.isUndefined()) return;
    // An unreadable value stays where it is until the next start or stop replaces it.
    const auto plan = AwakePlan::fromJson(stored);
    if (!plan) return;
    AwakeWorld w = world(*plan);
    // A watched path has no history in a new process: count the launch as its last change,
    // as a fresh start does, instead of taking the path for gone.
    if (plan->kind() == AwakePlan::Kind::WhileChanging) w.lastChange = w.now;
    if (plan->decide(w).isKeepAwake())
        start(*plan);
    else
        m_defaults->remove(planKey);
}

void AwakeController::start(const AwakePlan& plan)
{
    m_plan = plan;
    setLastEnded(std::nullopt);
    if (plan.kind() == AwakePlan::Kind::WhileChanging) {
        m_lastSignature = ChangeProbe::signature(plan.path());
        m_lastChange = m_clock->now();
    }
    refreshAssertion();
    m_defaults->setValue(planKey, plan.toJson());
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(checkIntervalMs);
        // Queued, so a check never runs inside the timer's own callback; a controller that is
        // gone takes its timer and any queued call with it.
        connect(m_timer, &QTimer::timeout, this,
                [this] { QMetaObject::invokeMethod(this, &AwakeController::check, Qt::QueuedConnection); });
    }
    m_timer->start();
    Q_EMIT planChanged();
}

void AwakeController::stop(const std::optional<QString>& reason)
{
    if (m_timer) m_timer->stop();
    releaseAssertion();
    const bool wasOn = m_plan.has_value();
    m_plan.reset();
    setLastEnded(reason);
    setProblem(QString());
    m_defaults->remove(planKey);
    if (wasOn) Q_EMIT planChanged();
}

void AwakeController::toggleFromShortcut()
{
    if (isOn()) {
        stop(QStringLiteral("Turned off with the shortcut"));
        return;
    }
    if (m_shortcutMinutes == 0) {
        start(AwakePlan::indefinitely());
        return;
    }
    // In floating point, so no stored number of minutes can overflow.
    start(AwakePlan::duration(static_cast<double>(m_shortcutMinutes) * 60.0, m_clock->now()));
}

void AwakeController::check()
{
    if (!m_plan) return;
    if (m_plan->kind() == AwakePlan::Kind::WhileChanging) {
        const auto signature = ChangeProbe::signature(m_plan->path());
        if (!signature) {
            m_lastChange.reset();
        } else if (signature != m_lastSignature) {
            m_lastSignature = signature;
            m_lastChange = m_clock->now();
        }
    }
    const AwakeDecision decision = m_plan->decide(world(*m_plan));
    if (decision.isEnd()) {
        stop(decision.reason());
        return;
    }
    m_tick = m_clock->now();
    Q_EMIT tickChanged();
}

AwakeWorld AwakeController::world(const AwakePlan& plan) const
{
    AwakeWorld w;
    w.now = m_clock->now();
    // Only a plan that waits for an app needs the list of running ones.
    if (plan.kind() == AwakePlan::Kind::WhileApp) w.runningBundleIDs = m_apps->runningIDs();
    w.lastChange = m_lastChange;
    return w;
}

void AwakeController::refreshAssertion()
{
    if (!m_plan) return;
    releaseAssertion();
    const quint64 generation = ++m_assertionGeneration;
    QPointer<AwakeController> self(this);
    QString problem;
    m_assertion = m_power->take(
        assertionName, m_keepDisplayOn,
        [self, generation](const QString& late) {
            if (self && self->m_assertionGeneration == generation) self->setProblem(late);
        },
        &problem);
    // A hold can keep less than was asked and say so; a refusal always says why.
    setProblem(problem);
}

void AwakeController::releaseAssertion()
{
    ++m_assertionGeneration;
    if (m_assertion) {
        m_assertion->release();
        m_assertion.reset();
    }
}

bool AwakeController::isCheckTimerActive() const
{
    return m_timer && m_timer->isActive();
}

bool AwakeController::holdsAssertion() const
{
    return m_assertion && m_assertion->held();
}

void AwakeController::setKeepDisplayOn(bool on)
{
    const bool changed = on != m_keepDisplayOn;
    m_keepDisplayOn = on;
    m_defaults->setBool(keepDisplayOnKey, on);
    refreshAssertion();
    if (changed) Q_EMIT keepDisplayOnChanged(on);
}

void AwakeController::setShortcutMinutes(qint64 minutes)
{
    const bool changed = minutes != m_shortcutMinutes;
    m_shortcutMinutes = minutes;
    m_defaults->setInteger(shortcutMinutesKey, minutes);
    if (changed) Q_EMIT shortcutMinutesChanged(minutes);
}

void AwakeController::setQuietSeconds(qint64 seconds)
{
    const bool changed = seconds != m_quietSeconds;
    m_quietSeconds = seconds;
    m_defaults->setInteger(quietSecondsKey, seconds);
    if (changed) Q_EMIT quietSecondsChanged(seconds);
}

void AwakeController::setProblem(const QString& problem)
{
    if (problem == m_problem) return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

void AwakeController::setLastEnded(const std::optional<QString>& reason)
{
    if (reason == m_lastEnded) return;
    m_lastEnded = reason;
    Q_EMIT lastEndedChanged();
}
