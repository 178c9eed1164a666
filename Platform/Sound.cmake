# Event sounds from the desktop's sound theme.
pkg_check_modules(KW_SOUND REQUIRED IMPORTED_TARGET libcanberra)
target_sources(Platform PRIVATE
    Sound.h Sound.cpp
    Fake/FakeSound.h
    Linux/CanberraSound.h Linux/CanberraSound.cpp
    Linux/InstallSound.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_SOUND)
