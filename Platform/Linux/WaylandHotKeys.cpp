#include "Platform/Linux/WaylandHotKeys.h"

WaylandHotKeys::WaylandHotKeys(Backends backends) : m_backends(std::move(backends)) {}

GlobalHotKeys& WaylandHotKeys::chosen() const
{
    if (m_chosen) return *m_chosen;
    const auto make = [](const std::function<std::shared_ptr<GlobalHotKeys>()>& backend) {
        return backend ? backend() : nullptr;
    };
    if (m_backends.portal && m_backends.portalOffers && m_backends.portalOffers())
        m_chosen = make(m_backends.portal);
    if (!m_chosen && m_backends.desktop == SessionType::Desktop::gnome) m_chosen = make(m_backends.gnome);
    if (!m_chosen && m_backends.desktop == SessionType::Desktop::wlroots) m_chosen = make(m_backends.sway);
    if (!m_chosen) m_chosen = GlobalHotKeys::unavailable();
    return *m_chosen;
}

bool WaylandHotKeys::isAvailable() const
{
    return chosen().isAvailable();
}

bool WaylandHotKeys::registerKey(quint32 id, const Shortcut& shortcut)
{
    return chosen().registerKey(id, shortcut);
}

std::vector<bool> WaylandHotKeys::registerKeys(const std::vector<std::pair<quint32, Shortcut>>& keys)
{
    return chosen().registerKeys(keys);
}

quint32 WaylandHotKeys::modifiersHeldElsewhere(quint32 modifiers)
{
    return chosen().modifiersHeldElsewhere(modifiers);
}

void WaylandHotKeys::unregisterKey(quint32 id)
{
    chosen().unregisterKey(id);
}

void WaylandHotKeys::setPressHandler(PressHandler handler)
{
    chosen().setPressHandler(std::move(handler));
}

void WaylandHotKeys::commandPressed(quint32 id)
{
    chosen().commandPressed(id);
}
