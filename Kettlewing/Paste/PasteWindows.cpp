#include "Kettlewing/Paste/PasteWindows.h"

// The window system service doesn't read or activate other applications' windows yet: with no
// window to go back to, a paste leaves its form on the clipboard and says to press Ctrl+V.
std::optional<quint32> PasteWindows::active()
{
    return std::nullopt;
}

bool PasteWindows::activate(quint32)
{
    return false;
}
