# Interfaces, Linux backends and fakes of the Keys services.
pkg_check_modules(KW_KEYS_X11 REQUIRED IMPORTED_TARGET xcb xcb-xkb xcb-keysyms xcb-xtest xcb-xinput xkbcommon xkbcommon-x11)
target_sources(Platform PRIVATE
    KeyLayout.h KeyLayout.cpp
    SystemShortcuts.h SystemShortcuts.cpp
    GlobalHotKeys.h GlobalHotKeys.cpp
    ShortcutSources.h ShortcutSources.cpp
    Fake/FakeKeyLayout.h Fake/FakeSystemShortcuts.h Fake/FakeGlobalHotKeys.h
    Linux/InstallKeys.cpp
    KeyRemapService.h KeyRemapService.cpp
    Fake/FakeKeyRemapService.h
    ShortcutRemapper.h ShortcutRemapper.cpp
    Fake/FakeShortcutRemapper.h
    Linux/X11ShortcutRemapper.h Linux/X11ShortcutRemapper.cpp
    Linux/WaylandVirtualKeyboard.h Linux/WaylandVirtualKeyboard.cpp
    Linux/PortalRemoteDesktop.h Linux/PortalRemoteDesktop.cpp
    Linux/X11KeyRemap.h Linux/X11KeyRemap.cpp
    Linux/X11KeyCodes.h Linux/X11KeyCodes.cpp
    Linux/X11HotKeyGrabber.h Linux/X11HotKeyGrabber.cpp
    Linux/X11GlobalHotKeys.h Linux/X11GlobalHotKeys.cpp
    Linux/XkbKeyLayout.h Linux/XkbKeyLayout.cpp
    Linux/DesktopShortcuts.h Linux/DesktopShortcuts.cpp
    Linux/CommandHotKeys.h Linux/CommandHotKeys.cpp
    Linux/SwayBindings.h Linux/SwayBindings.cpp
    Linux/GnomeCustomKeys.h Linux/GnomeCustomKeys.cpp
    Linux/WaylandHotKeys.h Linux/WaylandHotKeys.cpp
    Linux/PortalGlobalHotKeys.h Linux/PortalGlobalHotKeys.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_KEYS_X11)
