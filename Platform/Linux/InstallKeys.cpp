#include "Platform/GlobalHotKeys.h"
#include "Platform/KeyLayout.h"
#include "Platform/KeyRemapService.h"
#include "Platform/Linux/CommandHotKeys.h"
#include "Platform/Linux/DesktopShortcuts.h"
#include "Platform/Linux/GnomeCustomKeys.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyDesktopEngine.h"
#include "Platform/Linux/LocalInstanceChannel.h"
#include "Platform/Linux/PortalGlobalHotKeys.h"
#include "Platform/Linux/PortalRemoteDesktop.h"
#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/SwayBindings.h"
#include "Platform/Linux/WaylandHotKeys.h"
#include "Platform/Linux/WaylandVirtualKeyboard.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "Platform/Linux/X11KeyRemap.h"
#include "Platform/Linux/X11ShortcutRemapper.h"
#include "Platform/Linux/XkbKeyLayout.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/ShortcutRemapper.h"
#include "Platform/ShortcutSources.h"
#include "Platform/SystemShortcuts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace {
// No ordinary Wayland client can change what keys type: said per desktop.
class WaylandKeyRemaps : public KeyRemapService {
public:
    QString apply(const std::vector<Remap>& remaps) override
    {
        if (remaps.empty()) return {};
        return SessionPermissions::keyRemapRefusal(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    }
};
} // namespace

namespace Platform {
std::shared_ptr<GlobalHotKeys> makeWaylandHotKeys(const QString& program)
{
    auto layout = std::make_shared<XkbKeyLayout>();
    auto gio = std::make_shared<LazyDesktopEngine>();
    const auto keysymName = [layout](quint32 keyCode) { return layout->keysymName(keyCode); };
    WaylandHotKeys::Backends backends;
    backends.desktop = SessionType::desktop();
    backends.portalOffers = [] { return PortalGlobalHotKeys::offered(QDBusConnection::sessionBus()); };
    backends.portal = [=]() -> std::shared_ptr<GlobalHotKeys> {
        return std::make_shared<PortalGlobalHotKeys>(QDBusConnection::sessionBus(), keysymName);
    };
    backends.gnome = [=]() -> std::shared_ptr<GlobalHotKeys> {
        GnomeCustomKeys::Settings settings{
            [gio](const QString& schema, const QString& path, const QString& key) {
                return gio->settingsTextsAt(schema, path, key);
            },
            [gio](const QString& schema, const QString& path, const QString& key, const QStringList& value) {
                return gio->writeSettingsTexts(schema, path, key, value);
            },
            [gio](const QString& schema, const QString& path) { return gio->resetSettings(schema, path); },
            [gio](const QString& schema) { return !gio->settingsKeys(schema).isEmpty(); }};
        return std::make_shared<CommandHotKeys>(std::make_unique<GnomeCustomKeys>(std::move(settings)),
                                                program, keysymName);
    };
    backends.sway = [=]() -> std::shared_ptr<GlobalHotKeys> {
        const QByteArray socket = qgetenv("SWAYSOCK");
        if (socket.isEmpty()) return nullptr;
        // Beside the instance channel: private to the user, and gone with the login.
        const std::filesystem::path record =
            std::filesystem::path(LocalInstanceChannel::standardFolder().toStdString()) / "sway-bindings";
        return std::make_shared<CommandHotKeys>(std::make_unique<SwayBindings>(socket, record), program,
                                                keysymName);
    };
    return std::make_shared<WaylandHotKeys>(std::move(backends));
}

void installLinuxKeys()
{
    if (!SessionType::isWayland()) {
        install<GlobalHotKeys>(std::make_shared<X11GlobalHotKeys>());
        install<KeyRemapService>(std::make_shared<X11KeyRemap>());
        install<ShortcutRemapper>(std::make_shared<X11ShortcutRemapper>(
            nullptr, [] { return Platform::get<RunningApps>().frontAppID(); }));
    } else {
        // A Wayland session sends X clients only the keys of their own windows, so grabs through
        // Xwayland would look taken yet never fire: the desktop's own bindings take the keys.
        install<GlobalHotKeys>(makeWaylandHotKeys(QCoreApplication::applicationFilePath()));
        install<KeyRemapService>(std::make_shared<WaylandKeyRemaps>());
        // Where the compositor offers a virtual keyboard, keys sent go to the focused window.
        // Elsewhere (GNOME, KDE) the remote desktop portal's keyboard does, once the user allows
        // it; whether the portal offers one is asked at the first paste, not at start.
        if (auto keyboard = WaylandVirtualKeyboard::connect())
            install<ShortcutRemapper>(keyboard);
        else
            install<ShortcutRemapper>(std::make_shared<PortalRemoteDesktop>(
                [] { return QDBusConnection::sessionBus(); },
                std::filesystem::path(
                    QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .toStdString()) /
                    "Kettlewing" / "remote-desktop-token"));
    }
    auto layout = std::make_shared<XkbKeyLayout>();
    install<KeyLayout>(layout);
    // GNOME's key bindings are GSettings, read through the desktop engine at the first read.
    auto gio = std::make_shared<LazyDesktopEngine>();
    auto desktop = std::make_shared<DesktopShortcuts>(
        DesktopShortcuts::detect(qEnvironmentVariable("XDG_CURRENT_DESKTOP")),
        DesktopShortcuts::standardKdeFile(),
        [layout](quint32 keysym) { return layout->keyCodeForKeysym(keysym); },
        DesktopShortcuts::GnomeSettings{
            [gio](const QString& schema) { return gio->settingsKeys(schema); },
            [gio](const QString& schema, const QString& key) { return gio->settingsTexts(schema, key); }});
    // The window manager is whichever publishes itself now, whatever the session says.
    desktop->setWindowManager([] { return Platform::get<RunningApps>().windowManager().name; },
                              DesktopShortcuts::standardIceWmFiles());
    install<SystemShortcuts>(desktop);
    // Key names and the clash warning read these services from now on.
    bindShortcutSources();
}
} // namespace Platform
