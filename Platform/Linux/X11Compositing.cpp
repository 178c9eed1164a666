/*
 * Tells whether a compositing manager runs by looking at the owner of its selection on
 * `m_display`, and watches that same selection for changes; nested() depends on the session type
 * alone.
 */
#include "Platform/Linux/X11Compositing.h"

#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11ManagerSelection.h"

namespace {
constexpr const char* compositorSelection = "_NET_WM_CM_S";
}

bool X11Compositing::active()
{
    return X11ManagerSelection::owned(m_display, compositorSelection);
}

std::shared_ptr<void> X11Compositing::watch(std::function<void()> changed)
{
    return X11ManagerSelection::watch(m_display, compositorSelection, std::move(changed));
}

bool X11Compositing::nested() const
{
    return SessionType::isWayland();
}
