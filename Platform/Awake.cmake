# Interfaces, Linux backends and fakes of the Awake services.
target_sources(Platform PRIVATE
    Linux/InstallAwake.cpp
)
