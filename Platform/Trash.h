#pragma once

#include "Platform/FileOperations.h"

#include <filesystem>
#include <memory>
#include <string>

// The user's Trash (freedesktop): what the user removes goes here, so it can be put back.
class Trash {
public:
    struct Outcome {
        std::filesystem::path trashed; // where the item now is, when it worked
        std::string error;             // a worded error, empty when it worked
        bool ok() const { return error.empty(); }
    };

    virtual ~Trash() = default;

    // Moves a file or folder to the Trash of its volume, with its record of the original place.
    Outcome moveToTrash(const std::filesystem::path& item) { return moveToTrash(item, item); }

    // As above, for an item that was moved aside from `origin` (on the same volume) a moment
    // ago: the Trash names it and records it as `origin`, so putting it back restores it there.
    virtual Outcome moveToTrash(const std::filesystem::path& item, const std::filesystem::path& origin) = 0;

    // Puts an item that is in the Trash back at `destination`, never replacing what is there,
    // and removes its record so the Trash doesn't list it any more. Empty when it worked. With
    // a guard, the move is FileOperations::moveGuarded's.
    virtual std::string putBack(const std::filesystem::path& trashed,
                                const std::filesystem::path& destination,
                                const FileOperations::MoveGuard* guard = nullptr) = 0;

    // The folder that holds the trashed items of the home volume.
    virtual std::filesystem::path homeTrashFiles() const = 0;

    // Moves nothing and answers "The Trash isn't available."
    static std::shared_ptr<Trash> unavailable();
};
