# Interface, Linux backend and fake of the application launcher.
target_sources(Platform PRIVATE
    AppLauncher.h AppLauncher.cpp
    Fake/FakeAppLauncher.h
    Linux/DesktopEngine.h
    Linux/LazyDesktopEngine.h Linux/LazyDesktopEngine.cpp
    Linux/InstallLaunch.cpp
)

# GIO (with libgobject, libgmodule, libmount, libblkid, libselinux and libffi) is needed only to
# start a desktop entry or read GNOME's key bindings: the desktop engine is a module of its own,
# beside the program, loaded at the first launch or read. It holds its own copies of the
# launcher's base and of the entry reader.
pkg_check_modules(KW_DESKTOP_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
add_library(KettlewingDesktopEngine SHARED
    Linux/GioAppLauncher.h Linux/GioAppLauncher.cpp
    Linux/GioDesktopEngine.h Linux/GioDesktopEngine.cpp
    Linux/DesktopEngineModule.cpp Linux/DesktopEngine.h
    AppLauncher.h AppLauncher.cpp
    Linux/DesktopEntries.h Linux/DesktopEntries.cpp)
target_include_directories(KettlewingDesktopEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingDesktopEngine PUBLIC Qt6::Core PRIVATE PkgConfig::KW_DESKTOP_GIO)
# GLib names a field "signals".
target_compile_definitions(KettlewingDesktopEngine PRIVATE QT_NO_KEYWORDS)
set_target_properties(KettlewingDesktopEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The program loads it by name at run time.
add_dependencies(Platform KettlewingDesktopEngine)
