#pragma once

#include "Platform/Trash.h"

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

// A Trash in a folder of the test's own: items really leave their place (so a reload sees them
// gone) and `trashed` lists the places recorded for what came in. `failing` makes every move fail.
class FakeTrash : public Trash {
public:
    explicit FakeTrash(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
    }

    using Trash::moveToTrash;
    Outcome moveToTrash(const std::filesystem::path& item, const std::filesystem::path& origin) override
    {
        if (beforeMove) beforeMove(item, origin);
        if (failing) return {{}, "Couldn't move " + origin.filename().string() + " to the Trash."};
        auto target = m_folder / origin.filename();
        std::error_code ec;
        for (int n = 2;
             std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found;
             ++n) {
            if (ec) return {{}, ec.message()};
            target = m_folder / (origin.filename().string() + "." + std::to_string(n));
        }
        std::filesystem::rename(item, target, ec);
        if (ec) return {{}, ec.message()};
        trashed.push_back(origin);
        return {target, {}};
    }

    std::string putBack(const std::filesystem::path& item, const std::filesystem::path& destination,
                        const FileOperations::MoveGuard* guard = nullptr) override
    {
        if (failing) return "The Trash isn't available.";
        if (guard && guard->expected) {
            struct ::stat st {};
            if (::lstat(item.c_str(), &st) != 0 ||
                !FileOperations::sameItem(
                    *guard->expected,
                    {(std::uint64_t(major(st.st_dev)) << 32) | minor(st.st_dev), std::uint64_t(st.st_ino)}))
                return item.filename().string() + " was replaced by another item.";
        }
        std::error_code ec;
        if (std::filesystem::symlink_status(destination, ec).type() != std::filesystem::file_type::not_found)
            return ec ? ec.message()
                      : "Something named " + destination.filename().string() + " is already there.";
        std::filesystem::rename(item, destination, ec);
        if (ec) return ec.message();
        putBackItems.push_back(destination);
        return {};
    }

    std::filesystem::path homeTrashFiles() const override { return m_folder; }

    std::vector<std::filesystem::path> trashed; // the places recorded, in order
    // Sees each move before it runs (the item, the place recorded for it).
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> beforeMove;
    std::vector<std::filesystem::path> putBackItems;
    bool failing = false;

private:
    std::filesystem::path m_folder;
};
