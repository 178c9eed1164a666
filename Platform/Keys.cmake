# Interfaces, Linux backends and fakes of the Keys services.
target_sources(Platform PRIVATE
    Linux/InstallKeys.cpp
    Linux/X11KeyCodes.h Linux/X11KeyCodes.cpp
)
