# Interface, Linux backend and fake of the picture resizer.
target_sources(Platform PRIVATE
    ImageResizer.h ImageResizer.cpp
    Fake/FakeImageResizer.h
    Linux/LazyImageResizer.h Linux/LazyImageResizer.cpp
    Linux/BmpReadingResizer.h Linux/BmpReadingResizer.cpp
    Linux/InstallResize.cpp
)

# libvips and its codecs come to some forty libraries: the engine is a module of its own,
# beside the program, loaded at the first picture, and linked by nothing but its own tests.
# librsvg, which draws SVG pictures for the image decoder, comes in the same module.
pkg_check_modules(KW_RESIZE_VIPS REQUIRED IMPORTED_TARGET GLOBAL vips libexif)
pkg_check_modules(KW_IMAGE_RSVG REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0 cairo)
add_library(KettlewingImageEngine SHARED
    Linux/VipsImageResizer.h Linux/VipsImageResizer.cpp Linux/ImageEngineModule.cpp
    Linux/SvgEngine.h Linux/SvgEngineModule.cpp
    ImageResizer.h)
target_include_directories(KettlewingImageEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingImageEngine PUBLIC Qt6::Core
    PRIVATE PkgConfig::KW_RESIZE_VIPS PkgConfig::KW_IMAGE_RSVG)
# GLib names a field "signals".
target_compile_definitions(KettlewingImageEngine PRIVATE QT_NO_KEYWORDS)
set_target_properties(KettlewingImageEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
