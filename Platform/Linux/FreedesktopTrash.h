#pragma once

#include "Platform/Trash.h"

// The freedesktop Trash: `$XDG_DATA_HOME/Trash` for the home volume, `.Trash-<uid>` on others.
class FreedesktopTrash : public Trash {
public:
    Outcome moveToTrash(const std::filesystem::path& item) override;
    std::string putBack(const std::filesystem::path& trashed, const std::filesystem::path& destination,
                        const FileOperations::MoveGuard* guard = nullptr) override;
    std::filesystem::path homeTrashFiles() const override;
};
