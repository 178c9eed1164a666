#pragma once

#include "KettlewingKit/Rename/RenameItem.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the rename engine asks of the disk. The app hands in one built on the platform's file
// operations; tests hand in one that fails where they want.
class RenameDisk {
public:
    virtual ~RenameDisk() = default;

    // The file at `path` itself (a link is not followed); nothing when nothing is there.
    virtual std::optional<FileIdentity> identity(const std::string& path) = 0;
    bool exists(const std::string& path) { return identity(path).has_value(); }
    // Which of `names` are taken in `folder`, one answer per name, read at once where the disk
    // can answer exactly as `exists` would; nothing otherwise.
    virtual std::optional<std::vector<char>> takenIn(const std::string& folder,
                                                     const std::vector<std::string_view>& names)
    {
        (void)folder;
        (void)names;
        return std::nullopt;
    }

    // Whether the file system of this folder treats names that differ only in case as one
    // (vfat, exfat, NTFS, ext4 folders with casefold). False when it can't tell.
    virtual bool foldsCase(const std::string& folder) = 0;

    // Moves one item within its file system, never replacing: a taken `to` answers `taken`
    // and changes nothing. `message` words any failure for the user.
    struct Move {
        enum class Result { done, taken, failed };
        Result result = Result::done;
        QString message;
    };
    virtual Move move(const std::string& from, const std::string& to) = 0;

    // The journal of batches under way, one record per batch token, kept where a crash leaves
    // it for the next start. `writeJournal` answers a worded error, empty when it is safely
    // stored.
    virtual QString writeJournal(const QString& token, const QByteArray& record) = 0;
    virtual void removeJournal(const QString& token) = 0;
    struct Journal {
        QString token;
        QByteArray bytes;
        // Where the record is, for the user.
        QString path;
        // Why it couldn't be read ("it is a link", "Permission denied"), empty when it read:
        // `bytes` then holds what of it could be read, if anything.
        QString unread;
    };
    // Every record there, also those that can't be read; a link is never followed.
    virtual std::vector<Journal> journals() = 0;
    // Moves the record of `token` aside, where `journals` no longer finds it, and answers where
    // it now is; empty when it couldn't be moved (it then stays where it was).
    virtual QString setJournalAside(const QString& token) = 0;

    // How many names in `folder` start with `prefix`; 0 for a folder that can't be read.
    virtual size_t countNames(const std::string& folder, std::string_view prefix) = 0;
};
