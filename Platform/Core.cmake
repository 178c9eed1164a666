# Interfaces, Linux backends and fakes of the core services.
target_sources(Platform PRIVATE
    Defaults.h Defaults.cpp
    SystemLog.h SystemLog.cpp
    Clock.h Clock.cpp
    ResidentMemory.h ResidentMemory.cpp
    Fake/MemoryDefaults.h Fake/FakeSystemLog.h Fake/FakeClock.h Fake/FakeResidentMemory.h
    Linux/FileDefaults.h Linux/FileDefaults.cpp
    Linux/SyslogLog.h Linux/SyslogLog.cpp
    Linux/SessionType.h Linux/SessionType.cpp
    Linux/ResidentPages.h Linux/ResidentPages.cpp
    Linux/LinuxResidentMemory.h Linux/LinuxResidentMemory.cpp
    Linux/InstallCore.cpp
)
