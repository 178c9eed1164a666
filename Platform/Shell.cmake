# Interfaces, Linux backends and fakes of the Shell services.
target_sources(Platform PRIVATE
    Appearance.h Appearance.cpp
    AppControl.h AppControl.cpp
    InstanceChannel.h InstanceChannel.cpp
    TrayHost.h TrayHost.cpp
    Fake/FakeTrayHost.h
    Linux/X11TrayHost.h Linux/X11TrayHost.cpp
    Fake/FakeAppearance.h Fake/FakeAppControl.h
    Linux/GtkAppearance.h Linux/GtkAppearance.cpp
    Linux/LinuxAppControl.h Linux/LinuxAppControl.cpp
    Linux/LocalInstanceChannel.h Linux/LocalInstanceChannel.cpp
    Linux/InstallShell.h Linux/InstallShell.cpp
)
