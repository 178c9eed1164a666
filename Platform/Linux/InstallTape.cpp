#include "Platform/Linux/FfmpegMovieReader.h"
#include "Platform/Linux/FfmpegMovieWriter.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxTape()
{
    install<MovieWriter>(std::make_shared<FfmpegMovieWriter>());
    install<MovieReader>(std::make_shared<FfmpegMovieReader>());
}
} // namespace Platform
