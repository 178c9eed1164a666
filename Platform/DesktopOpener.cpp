#include "Platform/DesktopOpener.h"

#include <QFile>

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
    return openFile(item.parent_path());
}

std::shared_ptr<DesktopOpener> DesktopOpener::unavailable()
{
    return std::make_shared<NoOpener>();
}
