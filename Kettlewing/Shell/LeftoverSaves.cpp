/*
 * Sweeps the folders the app saves into, giving AtomicFile::removeLeftovers each folder with a
 * test for the names that belong to the app there. Fixed names are compared whole; names with a
 * varying part are matched by their start and end.
 */
#include "Kettlewing/Shell/LeftoverSaves.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QStandardPaths>
#include <string_view>

namespace fs = std::filesystem;

namespace {
fs::path location(QStandardPaths::StandardLocation where)
{
    return fs::path(QFile::encodeName(QStandardPaths::writableLocation(where)).toStdString());
}

bool isDigits(std::string_view s)
{
    // An empty string has no non-digit to find, so it must be refused separately.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The strict size test demands at least one character in the middle and keeps start and end from
// overlapping: "rename-.json" fails.
bool between(std::string_view name, std::string_view start, std::string_view end)
{
    return name.size() > start.size() + end.size() && name.starts_with(start) && name.ends_with(end);
}

bool isTapeFile(std::string_view name)
{
    if (name == "tape.json" || name == "unfinished.json") return true;
    // For "track-12.json", 13 - 11 leaves the two characters "12"; between() runs first, so the
    // subtraction can't wrap.
    return between(name, "track-", ".json") && isDigits(name.substr(6, name.size() - 11));
}
} // namespace

void removeLeftoverSaves()
{
    const fs::path config = location(QStandardPaths::GenericConfigLocation);
    const fs::path data = location(QStandardPaths::GenericDataLocation);
    const fs::path own = data / "Kettlewing";
    AtomicFile::removeLeftovers(config / "Kettlewing",
                                [](std::string_view n) { return n == "preferences.json"; });
    // Folders other programs share: only the names the app writes there.
    AtomicFile::removeLeftovers(config / "autostart",
                                [](std::string_view n) { return n == "kettlewing.desktop"; });
    AtomicFile::removeLeftovers(data / "kio" / "servicemenus",
                                [](std::string_view n) { return between(n, "kettlewing-", ".desktop"); });
    AtomicFile::removeLeftovers(
        own, [](std::string_view n) { return n == "file-journal.json" || n == "clipboard-history.json"; });
    AtomicFile::removeLeftovers(own / "rename-journal",
                                [](std::string_view n) { return between(n, "rename-", ".json"); });
    // With an empty start, only the ending and one character before it are required.
    AtomicFile::removeLeftovers(own / "outbox", [](std::string_view n) { return between(n, "", ".json"); });
    AtomicFile::removeLeftovers(own / "Hosts Backups",
                                [](std::string_view n) { return between(n, "hosts-", ""); });
    // Each tape's folder, not one reached through a link.
    std::error_code ec;
    for (fs::directory_iterator it(own / "Tapes", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // A failed status reads as no directory, and its separate error code lets the loop go on.
        if (fs::is_directory(it->symlink_status(kind))) AtomicFile::removeLeftovers(it->path(), isTapeFile);
    }
}
