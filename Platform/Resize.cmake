# Interface, Linux backend and fake of the picture resizer.
target_sources(Platform PRIVATE
    ImageResizer.h ImageResizer.cpp
    Fake/FakeImageResizer.h
    Linux/LazyImageResizer.h Linux/LazyImageResizer.cpp
    Linux/InstallResize.cpp
)

# libvips and its codecs come to some forty libraries: the engine is a module of its own,
# beside the program, loaded at the first picture, and linked by nothing but its own tests.
pkg_check_modules(KW_RESIZE_VIPS REQUIRED IMPORTED_TARGET GLOBAL vips libexif)
add_library(KettlewingImageEngine SHARED
    Linux/VipsImageResizer.h Linux/VipsImageResizer.cpp Linux/ImageEngineModule.cpp
    ImageResizer.h)
target_include_directories(KettlewingImageEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingImageEngine PUBLIC Qt6::Core PRIVATE PkgConfig::KW_RESIZE_VIPS)
# GLib names a field "signals".
target_compile_definitions(KettlewingImageEngine PRIVATE QT_NO_KEYWORDS)
set_target_properties(KettlewingImageEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
