#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes a file whole: the reader sees the old document or the new one, never a mix.
namespace AtomicFile {

// Writes `bytes` to a fresh file beside `path`, syncs it, then renames it over `path`.
// Returns an empty string on success, else a worded error. `mode` is applied to the new file.
std::string write(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

} // namespace AtomicFile
