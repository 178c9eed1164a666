#pragma once

#include "Platform/FileOperations.h"

struct stat;

// File operations on the local file systems through POSIX calls.
class LinuxFileOperations : public FileOperations {
public:
    Outcome moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Outcome copyNoFollow(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::uintmax_t maxFileBytes = UINTMAX_MAX) override;
    Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                            unsigned mode = 0600) override;
    Outcome createNew(const std::filesystem::path& file, std::string_view bytes,
                      std::optional<unsigned> mode = std::nullopt) override;
    Outcome removeItem(const std::filesystem::path& item) override;
    std::optional<Identity> identity(const std::filesystem::path& path) override;
    bool foldsCase(const std::filesystem::path& folder) override;
    std::optional<std::vector<char>> takenIn(const std::filesystem::path& folder,
                                             const std::vector<std::string_view>& names) override;
    Outcome exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
    Outcome moveGuarded(const std::filesystem::path& from, const std::filesystem::path& to,
                        const MoveGuard& guard) override;

    // One regular file of copyNoFollow, which an lstat of `from` saw as `seen`: only that very
    // file is read, never a FIFO or device put in its place since.
    static Outcome copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                            const struct stat& seen, std::uintmax_t maxBytes);

    // A stat device number as identity() gives it (major << 32 | minor), so what other
    // backends record compares with it.
    static std::uint64_t deviceNumber(std::uint64_t statDevice);
};
