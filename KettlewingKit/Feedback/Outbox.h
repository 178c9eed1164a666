#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

// The reports waiting to be sent: one "<id>.json" per report in an owner-only folder, holding the
// exact bytes to post. Bounded, so a long-dead endpoint can't fill the disk.
namespace Outbox {

// How many reports may wait; a new one beyond that is refused (a report under a waiting id
// still replaces its file).
inline constexpr int capacity = 200;
// Far above any report the window makes; a bigger file is not ours and is skipped.
inline constexpr std::uintmax_t fileLimit = 4 * 1024 * 1024;

// `$XDG_DATA_HOME/Kettlewing/outbox`, `~/.local/share/...` without it.
std::filesystem::path defaultFolder();

// Where a report of `id` is kept, or why it can't be: an id not written as ours (it names a
// file), or a full outbox (a report under a waiting id may still replace its file).
struct Place {
    std::filesystem::path file;
    QString error;
};
Place place(const std::filesystem::path& folder, const QString& id);
// The worded failure when the report couldn't be written.
QString writeFailure(const QString& reason);
// The waiting reports, oldest first (by modification time, then name). Only regular files
// (never a link) named "<id>.json" with an id written as ours; none when the folder can't be
// listed.
std::vector<std::filesystem::path> waiting(const std::filesystem::path& folder);
// How many such files wait; 0 when the folder can't be listed.
int count(const std::filesystem::path& folder);
// A waiting report's bytes; none when it can't be read as a stored file (a link, a FIFO, too big).
std::optional<QByteArray> read(const std::filesystem::path& file);

} // namespace Outbox
