# Interfaces, Linux backends and fakes of the Screen services.
target_sources(Platform PRIVATE
    Linux/InstallScreen.cpp
)
