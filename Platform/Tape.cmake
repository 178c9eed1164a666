# Interfaces, Linux backends and fakes of the lesson tape's services: the screen filmed, movies
# written and read. The screen-cast pieces serve the window mirror's Wayland backend too.
pkg_check_modules(KW_TAPE_XCB REQUIRED IMPORTED_TARGET
    xcb xcb-composite xcb-damage xcb-xfixes xcb-shm xcb-render xcb-xinput)
target_sources(Platform PRIVATE
    MovieWriter.h MovieWriter.cpp
    MovieReader.h MovieReader.cpp
    YuvPicture.h YuvPicture.cpp
    ScreenStream.h ScreenStream.cpp
    Fake/FakeMovieWriter.h Fake/FakeMovieReader.h Fake/FakeScreenStream.h
    Linux/LazyMovies.h Linux/LazyMovies.cpp
    Linux/X11ScreenStream.h Linux/X11ScreenStream.cpp
    Linux/PipeWireCast.h Linux/PipeWireCast.cpp
    Linux/PortalScreenCast.h Linux/PortalScreenCast.cpp
    Linux/CastPictures.h Linux/CastPictures.cpp
    Linux/PortalScreenStream.h Linux/PortalScreenStream.cpp
    Linux/InstallTape.cpp
)
# A Wayland session's screen casts arrive through PipeWire.
pkg_check_modules(KW_TAPE_PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
target_link_libraries(Platform PRIVATE PkgConfig::KW_TAPE_XCB PkgConfig::KW_TAPE_PIPEWIRE)

# FFmpeg and its codecs come to some sixty libraries: the movie engine is a module beside the
# program, loaded at the first recording, player or export.
pkg_check_modules(KW_TAPE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
add_library(KettlewingMovieEngine SHARED
    Linux/FfmpegError.h Linux/FfmpegScaler.h Linux/FfmpegMovieWriter.h Linux/FfmpegMovieWriter.cpp
    Linux/FfmpegMovieReader.h Linux/FfmpegMovieReader.cpp
    Linux/MovieEngineModule.cpp
    MovieWriter.h MovieReader.h YuvPicture.h)
target_include_directories(KettlewingMovieEngine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(KettlewingMovieEngine PUBLIC Qt6::Core Qt6::Gui PRIVATE PkgConfig::KW_TAPE_FFMPEG)
set_target_properties(KettlewingMovieEngine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(Platform KettlewingMovieEngine)
