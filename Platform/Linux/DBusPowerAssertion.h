#pragma once

#include "Platform/PowerAssertion.h"

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <optional>

// Holds what the desktop offers, in order: logind's inhibitor lock ("idle:sleep", released by
// closing the descriptor it hands out) on the system bus; the screen saver's inhibitor on the
// session bus when the display must stay on, or when logind took nothing; else the last
// resort (the X server's screen saver and DPMS). Every bus call is asynchronous: `take`
// returns at once and a refusal, or a hold of the last resort alone, is told later through
// the handler.
class DBusPowerAssertion : public PowerAssertion {
public:
    // Taken when no bus service holds; the token gives it back when dropped. Null: none.
    using LastResort = std::function<std::shared_ptr<void>()>;

    // Connects to the buses at the first `take`, so that a start-up that keeps nothing awake
    // pays for no bus connection.
    using Bus = std::function<QDBusConnection()>;

    DBusPowerAssertion();
    DBusPowerAssertion(Bus systemBus, Bus sessionBus, LastResort lastResort = {});
    // Buses given by the caller; tests hand in a private bus for both.
    DBusPowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus, LastResort lastResort = {});

    std::unique_ptr<Hold> take(const QString& reason, bool keepDisplayOn, RefusedHandler onRefused,
                               QString* problem) override;

private:
    void connect();
    Bus m_systemBus;
    Bus m_sessionBus;
    std::optional<QDBusConnection> m_system;
    std::optional<QDBusConnection> m_session;
    LastResort m_lastResort;
};
