# Interfaces, Linux backends and fakes of the window tools' services: pointer events, pictures
# of other applications' windows, whether a compositor runs.
pkg_check_modules(KW_WINDOWS_XCB REQUIRED IMPORTED_TARGET xcb xcb-xinput xcb-composite xcb-damage xcb-xfixes xcb-shm xcb-render)
target_sources(Platform PRIVATE
    PointerEvents.h PointerEvents.cpp
    Fake/FakePointerEvents.h
    WindowCapture.h WindowCapture.cpp
    Fake/FakeWindowCapture.h
    Compositing.h Compositing.cpp
    Fake/FakeCompositing.h
    Linux/X11PointerEvents.h Linux/X11PointerEvents.cpp
    Linux/X11Capture.h Linux/X11Capture.cpp
    Linux/X11WindowCapture.h Linux/X11WindowCapture.cpp
    Linux/X11Presenter.h Linux/X11Presenter.cpp
    Linux/X11ManagerSelection.h Linux/X11ManagerSelection.cpp
    Linux/X11Compositing.h Linux/X11Compositing.cpp
    Linux/PortalWindowCapture.h Linux/PortalWindowCapture.cpp
    Linux/InstallWindows.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_WINDOWS_XCB)
