# Interfaces, Linux backends and fakes of the Awake services.
pkg_check_modules(KW_AWAKE_XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-screensaver xcb-dpms)
target_link_libraries(Platform PRIVATE PkgConfig::KW_AWAKE_XCB)
target_sources(Platform PRIVATE
    PowerAssertion.h PowerAssertion.cpp
    RunningApps.h RunningApps.cpp
    Fake/FakePowerAssertion.h Fake/FakeRunningApps.h
    Linux/DBusPowerAssertion.h Linux/DBusPowerAssertion.cpp
    Linux/DesktopEntries.h Linux/DesktopEntries.cpp
    Linux/X11RunningApps.h Linux/X11RunningApps.cpp
    Linux/CompositorWindows.h
    Linux/SwayIpc.h Linux/SwayIpc.cpp
    Linux/WindowNaming.h Linux/WindowNaming.cpp
    Linux/WindowListeners.h
    Linux/SwayWindows.h Linux/SwayWindows.cpp
    Linux/KWinWindows.h Linux/KWinWindows.cpp
    Linux/X11IdleSuspend.h Linux/X11IdleSuspend.cpp
    Linux/InstallAwake.cpp
)
# The KWin script the KDE window service loads, beside the program.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Linux/kwin/kettlewing-windows.js
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kettlewing-windows.js COPYONLY)
