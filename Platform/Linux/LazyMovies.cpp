/*
 * Opens movies for writing and reading through engines made by two factories of one module. Each
 * class loads its engine at its first open and keeps it; a failed load isn't tried again, and open
 * is then answered by the unavailable() object.
 */
#include "Platform/Linux/LazyMovies.h"

#include "Platform/Linux/EngineModule.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* movieModule = "libKettlewingMovieEngine.so";
} // namespace

LazyMovieWriter::LazyMovieWriter(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), movieModule))
{
}

std::unique_ptr<MovieWriter::Output> LazyMovieWriter::open(const fs::path& file, const Settings& settings,
                                                           QString* error)
{
    std::call_once(m_once, [this] {
        m_engine.reset(
            EngineModule::create<MovieWriter>(m_module, "kettlewing_movie_writer_create", "movie engine"));
    });
    // Both branches give a reference, so one call serves either. What unavailable() returns lives
    // until the whole expression ends, after open has returned.
    return (m_engine ? *m_engine : *MovieWriter::unavailable()).open(file, settings, error);
}

LazyMovieReader::LazyMovieReader(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), movieModule))
{
}

std::unique_ptr<MovieReader::Movie> LazyMovieReader::open(const fs::path& file, QString* error,
                                                          Failure* failure)
{
    std::call_once(m_once, [this] {
        m_engine.reset(
            EngineModule::create<MovieReader>(m_module, "kettlewing_movie_reader_create", "movie engine"));
    });
    return (m_engine ? *m_engine : *MovieReader::unavailable()).open(file, error, failure);
}
