# Interfaces, Linux backends and fakes of the Screen services.
pkg_check_modules(KW_SCREEN_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-shm xcb-shape)
pkg_check_modules(KW_SCREEN_OCR REQUIRED IMPORTED_TARGET tesseract)
find_package(ZXing REQUIRED)
target_sources(Platform PRIVATE
    Shot.h Shot.cpp
    ScreenGrab.h ScreenGrab.cpp
    TextRecognizer.h TextRecognizer.cpp
    Clipboard.h Clipboard.cpp
    Fake/FakeScreenGrab.h Fake/FakeTextRecognizer.h Fake/FakeClipboard.h
    Linux/XcbScreenGrab.h Linux/XcbScreenGrab.cpp
    Linux/TesseractTextRecognizer.h Linux/TesseractTextRecognizer.cpp
    Linux/QtClipboard.h Linux/QtClipboard.cpp
    Linux/InstallScreen.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_SCREEN_XCB PkgConfig::KW_SCREEN_OCR ZXing::ZXing gomp)
