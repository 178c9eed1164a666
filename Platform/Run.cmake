# Interfaces, Linux backends and fakes of the launcher's services.
pkg_check_modules(KW_RUN_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_link_libraries(Platform PRIVATE PkgConfig::KW_RUN_GIO)
target_sources(Platform PRIVATE
    AppCatalog.h AppCatalog.cpp
    SettingsOpener.h SettingsOpener.cpp
    FileNameSearch.h FileNameSearch.cpp
    SearchApp.h SearchApp.cpp
    Fake/FakeAppCatalog.h Fake/FakeSettingsOpener.h Fake/FakeFileNameSearch.h Fake/FakeSearchApp.h
    Linux/DesktopAppCatalog.h Linux/DesktopAppCatalog.cpp
    Linux/DesktopSettingsOpener.h Linux/DesktopSettingsOpener.cpp
    Linux/LocateFileSearch.h Linux/LocateFileSearch.cpp
    Linux/UnixSearchApp.h Linux/UnixSearchApp.cpp
    Linux/InstallRun.cpp
)
