#pragma once

#include <QString>
#include <optional>
#include <string>

// Turns a file or folder into a short signature text; a signature that differs from the
// previous one of the same path means the path changed. A folder is read one level deep:
// the sum of its direct entries' sizes and the newest modification time among the folder
// and those entries, each entry read with lstat (a link's own attributes, not its target's).
namespace ChangeProbe {

// Absent when nothing exists at the path (a link is followed for this question). Attributes
// that cannot be read count as zero and a folder that cannot be listed as empty.
std::optional<QString> signature(const QString& path);
// The same for a path held as the bytes the file system uses.
std::optional<QString> signature(const std::string& nativePath);

} // namespace ChangeProbe
