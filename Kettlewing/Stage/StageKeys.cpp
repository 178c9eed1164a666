/*
 * Registers the Stage's global draw key, dropping the earlier "stage" extras first. Calling
 * `apply` again therefore replaces the key, and calling it with the tool off, or without a
 * "presentDraw" entry, leaves it unregistered.
 */
#include "Kettlewing/Stage/StageKeys.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Stage/StageController.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"

namespace StageKeys {
void apply(Caddow& caddow, HotKeyCenter& keys)
{
    keys.unregisterExtras(QStringLiteral("stage"));
    if (!caddow.isOn(ToolID::stage)) return;
    const auto draw = DefaultShortcuts::extras().find(QStringLiteral("presentDraw"));
    if (draw == DefaultShortcuts::extras().end()) return;
    keys.registerExtra(Shortcut{draw->second.keyCode, DefaultShortcuts::held},
                       QString::fromLatin1(drawKeyName), [] { StageController::shared().drawKey(); });
}
} // namespace StageKeys
