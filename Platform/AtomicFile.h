#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Writes a file whole: the reader sees the old document or the new one, never a mix.
namespace AtomicFile {

// Writes `bytes` to a fresh file beside `path` (".<name>.tmp-<digits>", locked while it is
// written), syncs it, then renames it over `path`.
// Returns an empty string on success, else a worded error. `mode` is applied to the new file.
std::string write(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// Removes what saves cut short (a kill, a crash) left in `folder`: the fresh files of `write` for
// the names `ours` accepts, when they are regular files of this user's that no save holds now.
// Neither `folder` nor a file is reached through a link. Answers how many went.
std::size_t removeLeftovers(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view name)>& ours);

} // namespace AtomicFile
