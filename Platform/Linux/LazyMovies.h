#pragma once

#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"

#include <filesystem>
#include <mutex>

// FFmpeg is a module beside the program (libKettlewingMovieEngine.so), loaded at the first
// movie written or read.
class LazyMovieWriter : public MovieWriter {
public:
    // `module` empty: the movie engine beside the running program.
    explicit LazyMovieWriter(std::filesystem::path module = {});
    std::unique_ptr<Output> open(const std::filesystem::path& file, const Settings& settings,
                                 QString* error) override;

private:
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<MovieWriter> m_engine;
};

class LazyMovieReader : public MovieReader {
public:
    explicit LazyMovieReader(std::filesystem::path module = {});
    std::unique_ptr<Movie> open(const std::filesystem::path& file, QString* error,
                                Failure* failure = nullptr) override;

private:
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<MovieReader> m_engine;
};
