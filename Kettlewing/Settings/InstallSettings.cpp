/*
 * Registers the functions that build the settings and welcome windows, without building either
 * window here. Both get the same way of opening other windows by identifier.
 */
#include "Kettlewing/Settings/InstallSettings.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/Scenes.h"

void installSettings(Scenes& scenes, Updates& updates, Caddow& caddow)
{
    const auto open = [&scenes](const QString& id) { scenes.openWindow(id); };
    // The shell objects are captured by reference and must outlive this function's registration;
    // the local opener is copied because it ends with this call.
    Scenes::setWindowContent(QString::fromLatin1(Scenes::settingsID), [&scenes, &updates, &caddow, open]() -> QWidget* {
        GeneralPage::Actions actions{open, [&scenes](FeedbackKind kind) { scenes.openFeedback(kind); }};
        // Runs per window built: the shared objects are looked up then, and the moved actions are
        // that call's own.
        return new SettingsWindow(
            {caddow, HotKeyCenter::shared(), ToolRegistry::shared(), updates, IconTheme::shared(), std::move(actions)});
    });
    Scenes::setWindowContent(QString::fromLatin1(Scenes::welcomeID),
                             [&caddow, open]() -> QWidget* { return new WelcomeView(caddow, open); });
}
