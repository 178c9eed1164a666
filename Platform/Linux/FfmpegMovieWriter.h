#pragma once

#include "Platform/MovieWriter.h"

// H.264 through libx264 in FFmpeg's QuickTime muxer. Each movie has a thread of its own that
// converts, encodes and writes; a fragmented movie is cut into a fragment at least once a
// second of wall time, so what reached the disk stays playable whatever happens to us.
class FfmpegMovieWriter : public MovieWriter {
public:
    std::unique_ptr<Output> open(const std::filesystem::path& file, const Settings& settings,
                                 QString* error) override;
};
