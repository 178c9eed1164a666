# Interface, GIO backend and fake of the application launcher.
pkg_check_modules(KW_LAUNCH_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_link_libraries(Platform PRIVATE PkgConfig::KW_LAUNCH_GIO)
target_sources(Platform PRIVATE
    AppLauncher.h AppLauncher.cpp
    Fake/FakeAppLauncher.h
    Linux/GioAppLauncher.h Linux/GioAppLauncher.cpp
    Linux/InstallLaunch.cpp
)
