/*
 * Tells the kernel that read-only pages of loaded objects and of mapped files can go, and reports
 * how much address range that covered. For loaded objects, the loader's list is walked once to
 * collect page ranges that no writable segment touches, and madvise is called on them afterwards.
 * For mapped files the ranges come from /proc/self/smaps instead, filtered by permissions, path
 * ending and the count of written pages. Names from loaded or loadedStartingWith are the loader's
 * own paths, so they can be passed to release unchanged.
 */
#include "Platform/Linux/ResidentPages.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <link.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace {
struct Segment {
    std::uintptr_t start;
    std::size_t length;
};

// An object relocated in its code holds private copies of those pages: dropping them would
// bring back the unrelocated file.
bool relocatesItsCode(const dl_phdr_info* info)
{
    // A linker can mark text relocations with an entry of their own or with a bit in the flags
    // entry, so both are looked for. An object without a dynamic section counts as not relocated.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC) continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL;
             ++d) {
            if (d->d_tag == DT_TEXTREL) return true;
            if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)) return true;
        }
    }
    return false;
}

// The page ranges of the object's read-only segments, less any page a writable segment
// shares: relocations and state written there must stay.
// `program`: the program itself, which the loader lists first, without a name.
std::vector<Segment> readOnlySegments(const std::set<std::string>& objects, bool program = false)
{
    struct Walk {
        const std::set<std::string>* objects;
        bool program;
        // The rounding below masks with page - 1, which works because a page size is a power of
        // two.
        std::uintptr_t page;
        std::vector<Segment> segments;
        bool first = true;
    } walk{&objects, program, std::uintptr_t(::sysconf(_SC_PAGESIZE)), {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            // Cleared on the first callback whether or not that object is chosen, so a later
            // object with an empty name can't pass for the program.
            const bool first = std::exchange(w->first, false);
            const bool chosen = w->program ? first && info->dlpi_name && !*info->dlpi_name
                                           : info->dlpi_name && w->objects->count(info->dlpi_name);
            if (!chosen || relocatesItsCode(info)) return 0;
            const auto down = [w](std::uintptr_t a) { return a & ~(w->page - 1); };
            const auto up = [w](std::uintptr_t a) { return (a + w->page - 1) & ~(w->page - 1); };
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
                // Advice works on whole pages, so the range is widened to page borders. With
                // 4096-byte pages, a segment from 0x1000 to 0x2a10 becomes 0x1000 to 0x3000. If a
                // writable segment starts at 0x2a10, its first page is 0x2000, and the range is
                // cut to 0x1000 to 0x2000.
                std::uintptr_t from = down(info->dlpi_addr + ph.p_vaddr);
                std::uintptr_t to = up(info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
                for (int j = 0; j < info->dlpi_phnum; ++j) {
                    const ElfW(Phdr)& other = info->dlpi_phdr[j];
                    if (other.p_type != PT_LOAD || !(other.p_flags & PF_W)) continue;
                    const std::uintptr_t wFrom = down(info->dlpi_addr + other.p_vaddr);
                    const std::uintptr_t wTo = up(info->dlpi_addr + other.p_vaddr + other.p_memsz);
                    if (wFrom >= to || wTo <= from) continue;
                    // The range is trimmed and not split: a writable segment starting inside it
                    // keeps just the part below, and one that starts earlier keeps the part above.
                    if (wFrom >= from)
                        to = wFrom;
                    else
                        from = wTo;
                }
                // Trimming can leave nothing, and the unsigned subtraction would then wrap to a
                // huge length.
                if (to > from) w->segments.push_back({from, to - from});
            }
            // Zero lets the loader go on to its next object; another value would end the walk.
            return 0;
        },
        &walk);
    return walk.segments;
}
} // namespace

namespace ResidentPages {
std::set<std::string> loaded()
{
    std::set<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // The program itself has no name here, and the kernel's vDSO no path.
            if (info->dlpi_name && *info->dlpi_name == '/')
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

std::set<std::string> loadedStartingWith(const std::set<std::string>& prefixes)
{
    std::set<std::string> found;
    for (const std::string& path : loaded()) {
        // Prefixes are compared with the file name alone: "/usr/lib/libfoo.so.1" is tested as
        // "libfoo.so.1". An empty prefix matches every path.
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        for (const std::string& prefix : prefixes)
            if (name.starts_with(prefix)) found.insert(path);
    }
    return found;
}

std::size_t release(const std::set<std::string>& objects)
{
    std::size_t released = 0;
    for (const Segment& s : readOnlySegments(objects)) {
        void* at = reinterpret_cast<void*>(s.start);
        // Out of memory where no other process maps them; then out of this process's map,
        // where another still does (a page cache page it keeps).
        ::madvise(at, s.length, MADV_PAGEOUT);
        // The bytes count by this call alone, so a kernel that rejects the advice above still gets
        // a total. It is the length of the ranges, not the memory that was resident.
        if (::madvise(at, s.length, MADV_DONTNEED) == 0) released += s.length;
    }
    return released;
}

std::size_t releaseProgram()
{
    std::size_t released = 0;
    // Without the page-out advice that release gives first, the pages stay cached for a quick
    // return.
    for (const Segment& s : readOnlySegments({}, true))
        if (::madvise(reinterpret_cast<void*>(s.start), s.length, MADV_DONTNEED) == 0) released += s.length;
    return released;
}

std::size_t releaseMappedFiles(const std::set<std::string>& endings)
{
    struct Mapping {
        std::uintptr_t start = 0, end = 0;
        bool chosen = false;
        long writtenKb = 0;
    };
    std::vector<Mapping> chosen;
    std::ifstream smaps("/proc/self/smaps");
    Mapping m;
    // Ends the mapping being read and resets it, so that no field carries over to the next one.
    // The first call meets an empty mapping and adds nothing.
    const auto close = [&] {
        // A page written once (copied on write) would come back as the file has it.
        if (m.chosen && m.writtenKb == 0) chosen.push_back(m);
        m = {};
    };
    for (std::string line; std::getline(smaps, line);) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        // Attribute lines such as "Rss:" hold a character that is no hex digit before their first
        // space, so they fail this test.
        const bool header = space != std::string::npos && dash < space &&
                            line.find_first_not_of("0123456789abcdef-") == space;
        if (header) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            close();
            m.start = std::strtoull(line.c_str(), nullptr, 16);
            m.end = std::strtoull(line.c_str() + dash + 1, nullptr, 16);
            const std::string perms = line.substr(space + 1, 4);
            // Anonymous mappings have no slash and get an empty path. A file deleted since it was
            // mapped is listed with " (deleted)" behind its name, so an ending like ".ttf" no
            // longer matches it.
            const std::size_t slash = line.find('/');
            const std::string path = slash == std::string::npos ? std::string() : line.substr(slash);
            if (perms.find('w') == std::string::npos)
                for (const std::string& ending : endings)
                    if (path.ends_with(ending)) m.chosen = true;
        } else if (line.starts_with("Anonymous:")) {
            // The 10 skips "Anonymous:", and strtol skips the spaces: "Anonymous:     8 kB" gives
            // 8.
            m.writtenKb = std::strtol(line.c_str() + 10, nullptr, 10);
        }
    }
    // No header follows the last mapping, so it is closed here.
    close();
    std::size_t released = 0;
    for (const Mapping& c : chosen)
        if (::madvise(reinterpret_cast<void*>(c.start), c.end - c.start, MADV_DONTNEED) == 0)
            released += c.end - c.start;
    return released;
}
} // namespace ResidentPages
