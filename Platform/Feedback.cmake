# Interfaces, Linux backends and fakes of the feedback services: the system snapshot and the
# crash report writer.
target_sources(Platform PRIVATE
    SystemSnapshot.h SystemSnapshot.cpp
    CrashWriter.h CrashWriter.cpp
    Fake/FakeSystemSnapshot.h Fake/FakeCrashWriter.h
    Linux/LinuxSystemSnapshot.h Linux/LinuxSystemSnapshot.cpp
    Linux/SignalCrashWriter.h Linux/SignalCrashWriter.cpp
    Linux/InstallFeedback.cpp
)
