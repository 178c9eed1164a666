#pragma once

#include "Platform/MovieReader.h"

// Decodes movies with FFmpeg: the first video stream, frames converted to RGB32 with swscale.
// Seeking goes to the keyframe before the moment and decodes forward to it.
class FfmpegMovieReader : public MovieReader {
public:
    std::unique_ptr<Movie> open(const std::filesystem::path& file, QString* error,
                                Failure* failure = nullptr) override;
};
