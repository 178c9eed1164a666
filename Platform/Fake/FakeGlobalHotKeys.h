#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <set>

// Hot keys held in memory. Tests choose which shortcuts the "desktop" refuses, press keys, and
// read the log of calls. Presses are delivered at once, on the caller's thread.
class FakeGlobalHotKeys : public GlobalHotKeys {
public:
    bool isAvailable() const override { return available; }

    bool registerKey(quint32 id, const Shortcut& shortcut) override
    {
        held.erase(id);
        const bool takenElsewhere =
            std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.second == shortcut; });
        if (!available || refused.count(shortcut) || takenElsewhere) {
            log << QStringLiteral("refuse %1").arg(id);
            return false;
        }
        held[id] = shortcut;
        log << QStringLiteral("register %1").arg(id);
        return true;
    }

    void unregisterKey(quint32 id) override
    {
        if (held.erase(id)) log << QStringLiteral("unregister %1").arg(id);
    }

    quint32 modifiersHeldElsewhere(quint32 modifiers) override { return modifiers & heldModifiers; }

    void setPressHandler(PressHandler h) override { handler = std::move(h); }

    void commandPressed(quint32 id) override
    {
        log << QStringLiteral("command %1").arg(id);
        if (held.count(id) && handler) handler(id);
    }

    // The user presses the combination; false when no id holds it (the press goes nowhere).
    bool press(const Shortcut& shortcut)
    {
        for (const auto& [id, s] : held) {
            if (s == shortcut) {
                if (handler) handler(id);
                return true;
            }
        }
        return false;
    }

    bool isRegistered(quint32 id) const { return held.count(id) != 0; }

    // Shortcuts the desktop refuses from now on.
    std::set<Shortcut> refused;
    // Modifiers (Carbon mask) whose keys the "desktop" takes for itself.
    quint32 heldModifiers = 0;
    bool available = true;
    // What is held now, by id.
    std::map<quint32, Shortcut> held;
    // "register <id>", "refuse <id>", "unregister <id>" (only when something was held), in order.
    QStringList log;
    PressHandler handler;
};
