# Interfaces, Linux backends and fakes of the lesson tape's services: movies written and read.
pkg_check_modules(KW_TAPE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_sources(Platform PRIVATE
    MovieWriter.h MovieWriter.cpp
    MovieReader.h MovieReader.cpp
    Fake/FakeMovieWriter.h Fake/FakeMovieReader.h
    Linux/FfmpegMovieWriter.h Linux/FfmpegMovieWriter.cpp
    Linux/FfmpegMovieReader.h Linux/FfmpegMovieReader.cpp
    Linux/InstallTape.cpp
)
target_link_libraries(Platform PRIVATE PkgConfig::KW_TAPE_FFMPEG)
