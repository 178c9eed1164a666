#include "Platform/Linux/LazyMovies.h"

#include "Platform/Linux/EngineModule.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* moduleName = "libKettlewingMovieEngine.so";

fs::path orBeside(fs::path module)
{
    return module.empty() ? EngineModule::besideProgram(moduleName) : module;
}

template <class T> T* create(const fs::path& module, const char* factory)
{
    auto make = reinterpret_cast<T* (*)()>(EngineModule::symbol(module, factory, "movie engine"));
    return make ? make() : nullptr;
}
} // namespace

LazyMovieWriter::LazyMovieWriter(fs::path module) : m_module(orBeside(std::move(module))) {}

std::unique_ptr<MovieWriter::Output> LazyMovieWriter::open(const fs::path& file, const Settings& settings,
                                                           QString* error)
{
    std::call_once(
        m_once, [this] { m_engine.reset(create<MovieWriter>(m_module, "kettlewing_movie_writer_create")); });
    return (m_engine ? *m_engine : *MovieWriter::unavailable()).open(file, settings, error);
}

LazyMovieReader::LazyMovieReader(fs::path module) : m_module(orBeside(std::move(module))) {}

std::unique_ptr<MovieReader::Movie> LazyMovieReader::open(const fs::path& file, QString* error)
{
    std::call_once(
        m_once, [this] { m_engine.reset(create<MovieReader>(m_module, "kettlewing_movie_reader_create")); });
    return (m_engine ? *m_engine : *MovieReader::unavailable()).open(file, error);
}
