# Interfaces, Linux backends and fakes of the Shell services.
target_sources(Platform PRIVATE
    Linux/InstallShell.cpp
)
