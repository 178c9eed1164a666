#pragma once

#include "Platform/PowerAssertion.h"

#include <QDBusConnection>

// Holds the computer awake through logind's inhibitor lock ("idle:sleep", released by
// closing the descriptor it hands out) on the system bus and, when the display must stay on
// too, the screen saver's inhibitor on the session bus. Every call is asynchronous: `take`
// returns at once and a refusal arrives later through the handler.
class DBusPowerAssertion : public PowerAssertion {
public:
    DBusPowerAssertion();
    // Buses given by the caller; tests hand in a private bus for both.
    DBusPowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus);

    std::unique_ptr<Hold> take(const QString& reason, bool keepDisplayOn, RefusedHandler onRefused,
                               QString* problem) override;

private:
    QDBusConnection m_system;
    QDBusConnection m_session;
};
