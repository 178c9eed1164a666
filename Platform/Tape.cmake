# Interfaces, Linux backends and fakes of the lesson tape's services: the screen filmed, movies
# written and read.
pkg_check_modules(KW_TAPE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(KW_TAPE_XCB REQUIRED IMPORTED_TARGET
    xcb xcb-composite xcb-damage xcb-xfixes xcb-shm xcb-render xcb-xinput)
target_sources(Platform PRIVATE
    MovieWriter.h MovieWriter.cpp
    MovieReader.h MovieReader.cpp
    ScreenStream.h ScreenStream.cpp
    Fake/FakeMovieWriter.h Fake/FakeMovieReader.h Fake/FakeScreenStream.h
    Linux/FfmpegMovieWriter.h Linux/FfmpegMovieWriter.cpp
    Linux/FfmpegMovieReader.h Linux/FfmpegMovieReader.cpp
    Linux/X11ScreenStream.h Linux/X11ScreenStream.cpp
    Linux/InstallTape.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_TAPE_FFMPEG PkgConfig::KW_TAPE_XCB)
