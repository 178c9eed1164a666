#include "Platform/Linux/FreedesktopTrash.h"

#include "Platform/Linux/LinuxFileOperations.h"

#include <QFile>
#include <QStandardPaths>

namespace fs = std::filesystem;

namespace {
QString toQt(const fs::path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

fs::path fromQt(const QString& s)
{
    return fs::path(QFile::encodeName(s).toStdString());
}
} // namespace

Trash::Outcome FreedesktopTrash::moveToTrash(const fs::path& item)
{
    QString inTrash;
    if (!QFile::moveToTrash(toQt(item), &inTrash))
        return {{}, "Couldn't move " + item.filename().string() + " to the Trash."};
    return {fromQt(inTrash), {}};
}

std::string FreedesktopTrash::putBack(const fs::path& trashed, const fs::path& destination,
                                      const FileOperations::MoveGuard* guard)
{
    // The record sits in the Trash's "info" folder beside "files", named after the item.
    const fs::path files = trashed.parent_path();
    if (files.filename() != "files") return trashed.filename().string() + " isn't in a Trash.";
    LinuxFileOperations ops;
    const auto moved =
        guard ? ops.moveGuarded(trashed, destination, *guard) : ops.moveNoReplace(trashed, destination);
    if (!moved.ok()) {
        if (moved.error == FileOperations::Error::exists)
            return "Something named " + destination.filename().string() + " is already there.";
        return moved.message;
    }
    std::error_code ec;
    fs::remove(files.parent_path() / "info" / (trashed.filename().string() + ".trashinfo"), ec);
    return {};
}

fs::path FreedesktopTrash::homeTrashFiles() const
{
    return fromQt(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) / "Trash" / "files";
}
