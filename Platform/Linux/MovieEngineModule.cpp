// The entry points of the movie engine module (FFmpeg) that the lazy movie backends load.
#include "Platform/Linux/FfmpegMovieReader.h"
#include "Platform/Linux/FfmpegMovieWriter.h"

extern "C" __attribute__((visibility("default"))) MovieWriter* kettlewing_movie_writer_create()
{
    return new FfmpegMovieWriter();
}

extern "C" __attribute__((visibility("default"))) MovieReader* kettlewing_movie_reader_create()
{
    return new FfmpegMovieReader();
}
