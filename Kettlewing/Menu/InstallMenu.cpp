#include "Kettlewing/Menu/InstallMenu.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Core/TrayLook.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/MenuIcon.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"

#include <QSystemTrayIcon>
#include <QTimer>

void installMenu(Scenes& scenes, Caddow& caddow)
{
    IconTheme::shared();
    Scenes::setPanelContent([&scenes, &caddow]() -> QWidget* {
        auto* cards = new MenuCards(caddow, ToolRegistry::shared());
        cards->setOpenSettings([&scenes] {
            // The panel is a popup: it would keep the pointer from the window it opens.
            scenes.panel()->hide();
            scenes.openWindow(QString::fromLatin1(Scenes::settingsID));
        });
        return cards;
    });
    auto* icon = new MenuIcon(
        TrayLook::shared(), [&scenes](const QString& id) { scenes.openWindow(id); }, {}, &scenes);
    auto apply = [&scenes, icon] {
        scenes.setTrayIcon(icon->icon());
        if (auto* tray = scenes.trayIcon()) tray->setToolTip(icon->label());
    };
    QObject::connect(icon, &MenuIcon::changed, &scenes, apply);
    apply();
    // The start-up jobs run once the tray icon has shown, after the tools have started.
    if (scenes.trayIconHasShown())
        QTimer::singleShot(0, icon, [icon] { icon->shown(); });
    else
        QObject::connect(
            &scenes, &Scenes::trayIconShown, icon, [icon] { icon->shown(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}
