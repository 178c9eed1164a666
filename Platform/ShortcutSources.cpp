/*
 * Gives Shortcut two callbacks that capture nothing, so neither keeps a service alive or holds a
 * pointer to one.
 */
#include "Platform/ShortcutSources.h"

#include "KettlewingKit/Core/Shortcut.h"
#include "Platform/KeyLayout.h"
#include "Platform/Platform.h"
#include "Platform/SystemShortcuts.h"

void Platform::bindShortcutSources()
{
    Shortcut::setKeyLayout([](quint32 keyCode) { return Platform::get<KeyLayout>().character(keyCode); });
    Shortcut::setSystemShortcuts([] { return Platform::get<SystemShortcuts>().shortcuts(); });
}
