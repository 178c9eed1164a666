# Interfaces, Linux backends and fakes of the Keys services.
target_sources(Platform PRIVATE
    KeyLayout.h KeyLayout.cpp
    SystemShortcuts.h SystemShortcuts.cpp
    GlobalHotKeys.h GlobalHotKeys.cpp
    ShortcutSources.h ShortcutSources.cpp
    Fake/FakeKeyLayout.h Fake/FakeSystemShortcuts.h Fake/FakeGlobalHotKeys.h
    Linux/InstallKeys.cpp
    Linux/X11KeyCodes.h Linux/X11KeyCodes.cpp
)
