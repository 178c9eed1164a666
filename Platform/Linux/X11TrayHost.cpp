/*
 * Detects a tray host by whether its X selection is owned, leaving query and watch to
 * X11ManagerSelection.
 */
#include "Platform/Linux/X11TrayHost.h"

#include "Platform/Linux/X11ManagerSelection.h"

namespace {
// Only the prefix: the full selection name ends in the screen number.
constexpr const char* traySelection = "_NET_SYSTEM_TRAY_S";
}

bool X11TrayHost::present()
{
    return X11ManagerSelection::owned(m_display, traySelection);
}

std::shared_ptr<void> X11TrayHost::watch(std::function<void()> changed)
{
    return X11ManagerSelection::watch(m_display, traySelection, std::move(changed));
}
