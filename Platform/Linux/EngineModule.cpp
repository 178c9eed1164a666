#include "Platform/Linux/EngineModule.h"

#include "Platform/SystemLog.h"

#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace fs = std::filesystem;

namespace {
// A read-only loaded segment: where it is mapped and how long.
struct Segment {
    std::uintptr_t start;
    std::size_t length;
};

std::mutex g_lock;
// What each module brought into the process: the objects loaded with it, by name.
std::map<std::string, std::set<std::string>> g_brought;

std::set<std::string> loadedObjects()
{
    std::set<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

std::vector<Segment> readOnlySegments(const std::set<std::string>& objects)
{
    struct Walk {
        const std::set<std::string>* objects;
        std::vector<Segment> segments;
    } walk{&objects, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (!info->dlpi_name || !w->objects->count(info->dlpi_name)) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
                w->segments.push_back({info->dlpi_addr + ph.p_vaddr, ph.p_memsz});
            }
            return 0;
        },
        &walk);
    return walk.segments;
}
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
    const bool first = !g_brought.count(module.string());
    const std::set<std::string> before = first ? loadedObjects() : std::set<std::string>{};
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle && first) {
        std::set<std::string> brought;
        for (const std::string& name : loadedObjects())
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
    std::set<std::string> objects;
    {
        std::lock_guard lock(g_lock);
        auto it = g_brought.find(module.string());
        if (it == g_brought.end()) return 0;
        objects = it->second;
    }
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    std::size_t advised = 0;
    for (const Segment& s : readOnlySegments(objects)) {
        // Only whole pages inside the segment: a page it shares with a writable neighbour
        // stays.
        const std::uintptr_t from = (s.start + page - 1) & ~(page - 1);
        const std::uintptr_t to = (s.start + s.length) & ~(page - 1);
        if (to <= from) continue;
        // A hint only: pages another process maps too, or that are written, stay.
        if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT) == 0) advised += to - from;
    }
    return advised;
}
} // namespace EngineModule
