# Interfaces, Linux backends and fakes of the launcher's services.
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
