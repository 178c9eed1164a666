#include "KettlewingKit/Core/SupportFolder.h"

#include <QFile>
#include <QStandardPaths>

std::filesystem::path supportFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::filesystem::path folder =
        std::filesystem::path(QFile::encodeName(data).toStdString()) / "Kettlewing";
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    return folder;
}
