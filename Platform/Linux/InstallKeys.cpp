#include "Platform/GlobalHotKeys.h"
#include "Platform/KeyLayout.h"
#include "Platform/KeyRemapService.h"
#include "Platform/Linux/DesktopShortcuts.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyDesktopEngine.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "Platform/Linux/X11KeyRemap.h"
#include "Platform/Linux/X11ShortcutRemapper.h"
#include "Platform/Linux/XkbKeyLayout.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"
#include "Platform/ShortcutRemapper.h"
#include "Platform/ShortcutSources.h"
#include "Platform/SystemShortcuts.h"

#include <QtGlobal>

namespace Platform {
void installLinuxKeys()
{
    // A Wayland session sends X clients only the keys of their own windows, so grabs
    // through Xwayland would look taken yet never fire.
    if (!SessionType::isWayland()) {
        install<GlobalHotKeys>(std::make_shared<X11GlobalHotKeys>());
        install<KeyRemapService>(std::make_shared<X11KeyRemap>());
        install<ShortcutRemapper>(std::make_shared<X11ShortcutRemapper>(
            nullptr, [] { return Platform::get<RunningApps>().frontAppID(); }));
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
