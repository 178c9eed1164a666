# Interfaces, Linux backends and fakes of the feedback services: the system snapshot and the
# crash report writer, the journal's core dumps.
pkg_check_modules(KW_FEEDBACK_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(Platform PRIVATE PkgConfig::KW_FEEDBACK_SYSTEMD)
target_sources(Platform PRIVATE
    SystemSnapshot.h SystemSnapshot.cpp
    CrashWriter.h CrashWriter.cpp
    CoredumpJournal.h CoredumpJournal.cpp
    Fake/FakeSystemSnapshot.h Fake/FakeCrashWriter.h Fake/FakeCoredumpJournal.h
    Linux/LinuxSystemSnapshot.h Linux/LinuxSystemSnapshot.cpp
    Linux/SignalCrashWriter.h Linux/SignalCrashWriter.cpp
    Linux/SdJournalCoredumps.h Linux/SdJournalCoredumps.cpp
    Linux/InstallFeedback.cpp
)
