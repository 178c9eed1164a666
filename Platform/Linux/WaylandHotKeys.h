#pragma once

#include "Platform/GlobalHotKeys.h"
#include "Platform/Linux/SessionType.h"

#include <functional>
#include <memory>

// Global hot keys in a Wayland session, through the desktop's own interfaces, chosen once, at the
// first call: the portal's GlobalShortcuts where the session's portal offers them (Plasma, GNOME
// 48 and later), else GNOME's custom key bindings, else sway's bindings; elsewhere none.
class WaylandHotKeys : public GlobalHotKeys {
public:
    struct Backends {
        SessionType::Desktop desktop = SessionType::Desktop::other;
        // Whether the portal offers global shortcuts here (it asks the session bus).
        std::function<bool()> portalOffers;
        // Each made only when chosen; an empty one is no choice.
        std::function<std::shared_ptr<GlobalHotKeys>()> portal;
        std::function<std::shared_ptr<GlobalHotKeys>()> gnome;
        std::function<std::shared_ptr<GlobalHotKeys>()> sway;
    };
    explicit WaylandHotKeys(Backends backends);

    bool isAvailable() const override;
    QString whyUnavailable() const override;
    bool registerKey(quint32 id, const Shortcut& shortcut) override;
    std::vector<bool> registerKeys(const std::vector<std::pair<quint32, Shortcut>>& keys) override;
    quint32 modifiersHeldElsewhere(quint32 modifiers) override;
    void unregisterKey(quint32 id) override;
    void setPressHandler(PressHandler handler) override;
    void commandPressed(quint32 id) override;

    // The backend chosen (made at the first call).
    GlobalHotKeys& chosen() const;
    // What a desktop lacks for global shortcuts, named as `XDG_CURRENT_DESKTOP` names it.
    static QString lacks(const QString& currentDesktop);

private:
    Backends m_backends;
    mutable std::shared_ptr<GlobalHotKeys> m_chosen;
};
