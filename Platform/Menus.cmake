# Interfaces, Linux backends and fakes of other apps' menus and of key activity (the shortcut
# guide, the coach and reopening windows).
pkg_check_modules(KW_MENUS_X11 REQUIRED IMPORTED_TARGET xcb xcb-xinput)
target_sources(Platform PRIVATE
    AppMenus.h AppMenus.cpp
    KeyActivity.h KeyActivity.cpp
    Fake/FakeAppMenus.h Fake/FakeKeyActivity.h
    Linux/AtspiAppMenus.h Linux/AtspiAppMenus.cpp
    Linux/X11KeyActivity.h Linux/X11KeyActivity.cpp
    Linux/InstallMenus.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_MENUS_X11)
