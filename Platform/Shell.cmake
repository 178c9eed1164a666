# Interfaces, Linux backends and fakes of the Shell services.
target_sources(Platform PRIVATE
    Appearance.h Appearance.cpp
    AppControl.h AppControl.cpp
    Fake/FakeAppearance.h Fake/FakeAppControl.h
    Linux/GtkAppearance.h Linux/GtkAppearance.cpp
    Linux/LinuxAppControl.h Linux/LinuxAppControl.cpp
    Linux/InstallShell.cpp
)
