#pragma once

#include "Platform/Trash.h"

// The freedesktop Trash: `$XDG_DATA_HOME/Trash` for the home volume, `.Trash/<uid>` or
// `.Trash-<uid>` at the top of others. The record is written (exclusively) before the item moves,
// and the item moves with a rename that never replaces.
class FreedesktopTrash : public Trash {
public:
    using Trash::moveToTrash;
    Outcome moveToTrash(const std::filesystem::path& item, const std::filesystem::path& origin) override;
    std::string putBack(const std::filesystem::path& trashed, const std::filesystem::path& destination,
                        const FileOperations::MoveGuard* guard = nullptr) override;
    std::filesystem::path homeTrashFiles() const override;
};
