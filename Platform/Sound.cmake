# Event sounds from the desktop's sound theme.
target_sources(Platform PRIVATE
    Sound.h Sound.cpp
    Fake/FakeSound.h
    Linux/LazySound.h Linux/LazySound.cpp
    Linux/InstallSound.cpp
)

# libcanberra and its codecs are a module beside the program, loaded at the first sound.
pkg_check_modules(KW_SOUND REQUIRED IMPORTED_TARGET libcanberra)
add_library(KettlewingSoundEngine SHARED
    Linux/CanberraSound.h Linux/CanberraSound.cpp Linux/SoundEngineModule.cpp Sound.h)
target_include_directories(KettlewingSoundEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingSoundEngine PUBLIC Qt6::Core PRIVATE PkgConfig::KW_SOUND)
set_target_properties(KettlewingSoundEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(Platform KettlewingSoundEngine)
