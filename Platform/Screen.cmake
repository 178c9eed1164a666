# Interfaces, Linux backends and fakes of the Screen services.
pkg_check_modules(KW_SCREEN_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-shm xcb-shape xcb-res)
pkg_check_modules(KW_SCREEN_OCR REQUIRED IMPORTED_TARGET tesseract lept)
find_package(ZXing REQUIRED)
target_sources(Platform PRIVATE
    Shot.h Shot.cpp
    ScreenGrab.h ScreenGrab.cpp
    TextRecognizer.h TextRecognizer.cpp
    Clipboard.h Clipboard.cpp
    Fake/FakeScreenGrab.h Fake/FakeTextRecognizer.h Fake/FakeClipboard.h
    Linux/XcbScreenGrab.h Linux/XcbScreenGrab.cpp
    Linux/PortalRequest.h Linux/PortalRequest.cpp
    Linux/PortalScreenGrab.h Linux/PortalScreenGrab.cpp
    Linux/LazyTextRecognizer.h Linux/LazyTextRecognizer.cpp
    Linux/QtClipboard.h Linux/QtClipboard.cpp
    Linux/X11SelectionReader.h Linux/X11SelectionReader.cpp
    Linux/WaylandConnection.h Linux/WaylandConnection.cpp
    Linux/WaylandDataControl.h Linux/WaylandDataControl.cpp
    Linux/InstallScreen.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_SCREEN_XCB ${CMAKE_DL_LIBS})

# The Wayland protocols the clipboard speaks, generated from their published XML, shipped in
# Linux/protocols/ where Debian's wayland-protocols lacks them.
pkg_check_modules(KW_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
foreach(protocol wlr-data-control-unstable-v1 virtual-keyboard-unstable-v1)
  kw_wayland_protocol(Platform ${CMAKE_CURRENT_SOURCE_DIR}/Linux/protocols/${protocol}.xml
      FILES KW_WAYLAND_PROTOCOL_FILES)
endforeach()
target_sources(Platform PRIVATE Linux/WaylandProtocols.cpp)
set_source_files_properties(Linux/WaylandProtocols.cpp PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON OBJECT_DEPENDS "${KW_WAYLAND_PROTOCOL_FILES}")
target_link_libraries(Platform PRIVATE PkgConfig::KW_WAYLAND_CLIENT)

# Tesseract and ZXing pull in some forty libraries (curl, TLS, LDAP, picture codecs) that an app
# at rest should not carry: the engine is a module of its own, beside the program, which
# LazyTextRecognizer loads at the first read. It holds its own copy of the recogniser's base.
add_library(KettlewingTextEngine SHARED
    Linux/TesseractTextRecognizer.h Linux/TesseractTextRecognizer.cpp Linux/TextEngineModule.cpp
    TextRecognizer.h TextRecognizer.cpp
    ${PROJECT_SOURCE_DIR}/KettlewingKit/Screen/TextReader.h ${PROJECT_SOURCE_DIR}/KettlewingKit/Screen/TextReader.cpp)
target_include_directories(KettlewingTextEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingTextEngine PUBLIC Qt6::Core Qt6::Gui PRIVATE PkgConfig::KW_SCREEN_OCR ZXing::ZXing gomp)
set_target_properties(KettlewingTextEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
