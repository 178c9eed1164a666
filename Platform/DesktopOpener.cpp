/*
 * Builds the file and folder actions on top of `openUrl`, the one call a backend must supply.
 * Revealing here means opening the parent folder.
 */
#include "Platform/DesktopOpener.h"

#include <QFile>
#include <algorithm>

namespace {
class NoOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl&) override { return false; }
};
} // namespace

bool DesktopOpener::openFile(const std::filesystem::path& file)
{
    if (file.empty()) return false;
    // Paths are bytes on Linux; QFile decodes them the way the file system does.
    return openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file.string()))));
}

bool DesktopOpener::reveal(const std::filesystem::path& item)
{
    if (item.empty()) return false;
    // A bare name such as "notes.txt" has an empty parent, which `openFile` refuses.
    return openFile(item.parent_path());
}

bool DesktopOpener::revealAll(const std::vector<std::filesystem::path>& items)
{
    std::vector<std::filesystem::path> folders;
    bool opened = false;
    for (const auto& item : items) {
        // Each folder is tried once, even if opening it failed: /a/x, /a/y and /b/z open /a and
        // /b.
        if (item.empty() || std::find(folders.begin(), folders.end(), item.parent_path()) != folders.end())
            continue;
        folders.push_back(item.parent_path());
        // `openFile` stands first so that an earlier success doesn't short-circuit the remaining
        // folders.
        opened = openFile(item.parent_path()) || opened;
    }
    return opened;
}

std::shared_ptr<DesktopOpener> DesktopOpener::unavailable()
{
    return std::make_shared<NoOpener>();
}
