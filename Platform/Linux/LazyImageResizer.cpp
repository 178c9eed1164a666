/*
 * Reads picture headers and writes resized pictures through an engine that the first call of any
 * method loads from its module. Later calls reuse it, or its absence, without another try.
 */
#include "Platform/Linux/LazyImageResizer.h"

#include "Platform/Linux/EngineModule.h"

namespace fs = std::filesystem;

LazyImageResizer::LazyImageResizer(fs::path module) : m_module(std::move(module))
{
    if (m_module.empty()) m_module = EngineModule::besideProgram(moduleName);
}

ImageResizer* LazyImageResizer::engine()
{
    // Safe to reach from several threads: one loads, the others wait.
    std::call_once(m_once, [this] {
        if (auto create = reinterpret_cast<ImageResizer* (*)()>(
                EngineModule::symbol(m_module, factoryName, "picture engine")))
            m_engine.reset(create());
    });
    return m_engine.get();
}

std::optional<ImageResizer::Header> LazyImageResizer::header(const fs::path& picture)
{
    if (ImageResizer* e = engine()) return e->header(picture);
    return std::nullopt;
}

ImageResizer::Failure LazyImageResizer::write(const Job& job, const std::atomic<bool>* cancel)
{
    if (ImageResizer* e = engine()) return e->write(job, cancel);
    // Without an engine no picture is written, so the job reports a failure.
    return Failure::cantWrite;
}

QStringList LazyImageResizer::writableTypes()
{
    if (ImageResizer* e = engine()) return e->writableTypes();
    return {};
}
