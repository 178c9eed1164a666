# Interfaces, Linux backends and fakes of the Shell services.
target_sources(Platform PRIVATE
    Appearance.h Appearance.cpp
    Linux/GtkAppearance.h Linux/GtkAppearance.cpp
    Linux/InstallShell.cpp
)
