#pragma once

#include "KettlewingKit/Rename/RenameDisk.h"

#include <filesystem>
#include <memory>

class FileOperations;

// The rename engine's disk, built on the shared file operations: every move goes through
// their never-replacing move, the journal through their atomic write into `journalFolder`.
class FileRenameDisk : public RenameDisk {
public:
    FileRenameDisk(std::shared_ptr<FileOperations> operations, std::filesystem::path journalFolder);

    std::optional<FileIdentity> identity(const std::string& path) override;
    bool foldsCase(const std::string& folder) override;
    std::optional<std::vector<char>> takenIn(const std::string& folder,
                                             const std::vector<std::string_view>& names) override;
    Move move(const std::string& from, const std::string& to) override;
    QString writeJournal(const QString& token, const QByteArray& record) override;
    void removeJournal(const QString& token) override;
    // A record larger than the bound is read up to it, one of another kind not at all.
    std::vector<Journal> journals() override;
    // "rename-<token>.json.damaged-<seconds since 1970>" beside it.
    QString setJournalAside(const QString& token) override;
    size_t countNames(const std::string& folder, std::string_view prefix) override;

    // The journal of the app: "rename-journal" in the app's data folder.
    static std::filesystem::path defaultJournalFolder();

private:
    std::filesystem::path file(const QString& token) const;

    std::shared_ptr<FileOperations> m_operations;
    std::filesystem::path m_folder;
};
