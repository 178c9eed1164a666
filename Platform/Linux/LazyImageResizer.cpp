#include "Platform/Linux/LazyImageResizer.h"

#include "Platform/SystemLog.h"

#include <dlfcn.h>

namespace fs = std::filesystem;

LazyImageResizer::LazyImageResizer(fs::path module) : m_module(std::move(module))
{
    if (m_module.empty()) {
        std::error_code ec;
        m_module = fs::read_symlink("/proc/self/exe", ec).parent_path() / moduleName;
    }
}

ImageResizer* LazyImageResizer::engine()
{
    std::call_once(m_once, [this] {
        // Never closed: libvips keeps its threads and types for the life of the app.
        void* handle = ::dlopen(m_module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            systemLog(
                QStringLiteral("picture engine not loaded: %1").arg(QString::fromLocal8Bit(::dlerror())));
            return;
        }
        auto create = reinterpret_cast<ImageResizer* (*)()>(::dlsym(handle, factoryName));
        if (!create) {
            systemLog(QStringLiteral("picture engine module has no factory"));
            return;
        }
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
    return Failure::cantWrite;
}

QStringList LazyImageResizer::writableTypes()
{
    if (ImageResizer* e = engine()) return e->writableTypes();
    return {};
}
