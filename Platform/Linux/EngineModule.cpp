/*
 * Loads shared objects with dlopen, looks up symbols in them, and remembers which objects each
 * first load added to the process so that their pages can be handed back later. symbol() compares
 * the loaded objects before and after that first load and stores the difference; releasePages()
 * reads it. The record is keyed by the path's text, so both calls must spell a module's path the
 * same way.
 */
#include "Platform/Linux/EngineModule.h"

#include "Platform/Linux/ResidentPages.h"
#include "Platform/SystemLog.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {
std::mutex g_lock;
// What each module brought into the process: the objects loaded with it, by name.
std::map<std::string, std::set<std::string>> g_brought;
} // namespace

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
    std::unique_lock lock(g_lock);
    // A path counts as first until a load succeeds, so after a failed dlopen the next call
    // measures again.
    const bool first = !g_brought.count(module.string());
    const std::set<std::string> before = first ? ResidentPages::loaded() : std::set<std::string>{};
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle && first) {
        std::set<std::string> brought;
        for (const std::string& name : ResidentPages::loaded())
            if (!before.count(name)) brought.insert(name);
        g_brought[module.string()] = std::move(brought);
    }
    lock.unlock();
    if (!handle)
        return failed(QStringLiteral("%1 not loaded: %2")
                          .arg(QString::fromLatin1(what), QString::fromLocal8Bit(::dlerror())));
    void* found = ::dlsym(handle, name);
    if (!found)
        return failed(
            QStringLiteral("%1 module has no %2").arg(QString::fromLatin1(what), QString::fromLatin1(name)));
    return found;
}

std::size_t releasePages(const fs::path& module)
{
    // Copied under the lock, so the release itself runs without holding up loads.
    std::set<std::string> objects;
    {
        std::lock_guard lock(g_lock);
        auto it = g_brought.find(module.string());
        if (it == g_brought.end()) return 0;
        objects = it->second;
    }
    return ResidentPages::release(objects);
}
} // namespace EngineModule
