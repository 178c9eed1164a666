# Interfaces, Linux backends and fakes of the services the tool registry needs.
pkg_check_modules(KW_REGISTRY_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(Platform PRIVATE PkgConfig::KW_REGISTRY_XCB)
target_sources(Platform PRIVATE
    OsInfo.h OsInfo.cpp
    DesktopOpener.h DesktopOpener.cpp
    LoginItem.h LoginItem.cpp
    PermissionProbe.h PermissionProbe.cpp
    Fake/FakeOsInfo.h Fake/FakeDesktopOpener.h Fake/FakeLoginItem.h Fake/FakePermissionProbe.h
    Linux/OsRelease.h Linux/OsRelease.cpp
    Linux/XdgOpener.h Linux/XdgOpener.cpp
    Linux/AutostartEntry.h Linux/AutostartEntry.cpp
    Linux/X11SessionProbe.h Linux/X11SessionProbe.cpp
    Linux/SessionPermissions.h Linux/SessionPermissions.cpp
    Linux/InstallRegistry.cpp
)
