/*
 * Holds one look per tool, sorted by ToolID, and offers the first; set() compares that first look
 * before and after a change.
 */
#include "Kettlewing/Core/TrayLook.h"

#include "Kettlewing/Core/SharedObjects.h"

TrayLook& TrayLook::shared()
{
    static QPointer<TrayLook> look;
    return SharedObjects::one(look, [] { return new TrayLook; });
}

void TrayLook::set(ToolID tool, std::optional<Look> look)
{
    const auto before = current();
    if (look)
        m_looks[tool] = *look;
    else
        m_looks.erase(tool);
    // Changing a later tool's look emits nothing.
    if (current() != before) emit changed();
}

std::optional<TrayLook::Look> TrayLook::current() const
{
    // ToolID's order is the catalogue's.
    if (m_looks.empty()) return std::nullopt;
    return m_looks.begin()->second;
}
