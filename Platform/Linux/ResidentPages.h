#pragma once

#include <cstddef>
#include <set>
#include <string>

// Drops this process's hold on the read-only pages (code, constant data) of loaded objects and
// mapped files: pages only this process maps leave memory, the others stay in the page cache,
// and every one comes back from its file at the next use. Writable data is never touched.
namespace ResidentPages {
// The loaded objects (by the path the loader knows them by) whose file name starts with one
// of `prefixes`.
std::set<std::string> loadedStartingWith(const std::set<std::string>& prefixes);
// Every loaded object, by path.
std::set<std::string> loaded();
// Returns the bytes released.
std::size_t release(const std::set<std::string>& objects);
// The program's own code and constant data leave this process's map but stay in the page
// cache: what the app runs again comes back without reading the disk. Returns the bytes released.
std::size_t releaseProgram();
// The same for data files mapped read-only (fonts, caches) whose path ends with one of
// `endings`, where the process never wrote a page. Returns the bytes released.
std::size_t releaseMappedFiles(const std::set<std::string>& endings);
} // namespace ResidentPages
