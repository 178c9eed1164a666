/*
 * Keeps a window's id between remember() and giveBack().
 */
#include "Kettlewing/Windows/FocusReturn.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <utility>

void FocusReturn::remember()
{
    const auto active = Platform::get<RunningApps>().focusedWindow();
    m_window = active ? std::optional<quint32>(active->id) : std::nullopt;
}

void FocusReturn::giveBack()
{
    // Emptied before activating, so a second giveBack() does nothing. An id of 0 still counts as
    // remembered.
    const auto window = std::exchange(m_window, std::nullopt);
    if (window) Platform::get<RunningApps>().activateWindow(*window);
}
