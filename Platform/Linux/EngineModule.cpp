#include "Platform/Linux/EngineModule.h"

#include "Platform/SystemLog.h"

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace EngineModule {
fs::path besideProgram(const char* fileName)
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / fileName;
}

void* symbol(const fs::path& module, const char* name, const char* what, QString* why)
{
    const auto failed = [why](const QString& reason) {
        systemLog(reason);
        if (why) *why = reason;
        return nullptr;
    };
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failed(QStringLiteral("%1 not loaded: %2")
                          .arg(QString::fromLatin1(what), QString::fromLocal8Bit(::dlerror())));
    void* found = ::dlsym(handle, name);
    if (!found)
        return failed(
            QStringLiteral("%1 module has no %2").arg(QString::fromLatin1(what), QString::fromLatin1(name)));
    return found;
}
} // namespace EngineModule
