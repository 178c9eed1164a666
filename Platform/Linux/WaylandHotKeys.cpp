/*
 * Puts off picking a hot-key backend until the first call that needs one, then passes
 * registrations, presses and the handler on to it. `chosen` settles the pick and keeps it, so the
 * keys and the press handler land on the same object. `lacks` stands apart: it builds its sentence
 * from the desktop's name alone, whatever backend was picked.
 */
#include "Platform/Linux/WaylandHotKeys.h"

WaylandHotKeys::WaylandHotKeys(Backends backends) : m_backends(std::move(backends)) {}

GlobalHotKeys& WaylandHotKeys::chosen() const
{
    if (m_chosen) return *m_chosen;
    const auto make = [](const std::function<std::shared_ptr<GlobalHotKeys>()>& backend) {
        return backend ? backend() : nullptr;
    };
    // The portal comes first on any desktop. A null from it falls through to the desktop's own
    // backend, but an object that reports itself unavailable is kept, as the tests below look only
    // for null.
    if (m_backends.portal && m_backends.portalOffers && m_backends.portalOffers())
        m_chosen = make(m_backends.portal);
    if (!m_chosen && m_backends.desktop == SessionType::Desktop::gnome) m_chosen = make(m_backends.gnome);
    if (!m_chosen && m_backends.desktop == SessionType::Desktop::wlroots) m_chosen = make(m_backends.sway);
    // Kept like any other pick, so a desktop with no backend isn't probed again at each call.
    if (!m_chosen) m_chosen = GlobalHotKeys::unavailable();
    return *m_chosen;
}

bool WaylandHotKeys::isAvailable() const
{
    return chosen().isAvailable();
}

QString WaylandHotKeys::whyUnavailable() const
{
    return chosen().isAvailable() ? QString() : lacks(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString WaylandHotKeys::lacks(const QString& currentDesktop)
{
    QString what;
    switch (SessionType::desktopFrom(currentDesktop)) {
    case SessionType::Desktop::gnome:
        what =
            QStringLiteral("its portal has none before GNOME 48, and the settings of its custom key bindings "
                           "(gnome-settings-daemon) aren\u2019t installed");
        break;
    case SessionType::Desktop::kde:
        what = QStringLiteral("its portal has none (xdg-desktop-portal-kde has them from Plasma 5.27)");
        break;
    case SessionType::Desktop::wlroots:
        what = QStringLiteral(
            "its portal has none, and sway\u2019s IPC socket (SWAYSOCK) isn\u2019t there to bind "
            "keys through");
        break;
    case SessionType::Desktop::other:
        what = QStringLiteral("its portal has none, and Kettlewing knows no key bindings of its own to make");
        break;
    }
    QString desktop = SessionType::desktopNameFrom(currentDesktop);
    // The name opens the sentence, so the generic "this desktop" becomes "This desktop"; other
    // names stay as they are.
    if (desktop.startsWith(QLatin1String("this desktop"))) desktop[0] = QLatin1Char('T');
    return QStringLiteral("%1 on Wayland gives Kettlewing no global shortcuts: %2.").arg(desktop, what);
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
