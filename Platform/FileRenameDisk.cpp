/*
 * Carries the rename engine's disk calls over to FileOperations and keeps its journal as one file
 * per token in a single folder. Identity checks, moves and journal writes go through the shared
 * operations, while listing the folder, reading records and counting names go to the file system
 * directly. A token lives only in its file's name, so the name that file() builds and the test in
 * journals() must stay in step.
 */
#include "Platform/FileRenameDisk.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "KettlewingKit/Rename/NameText.h"
#include "Platform/FileOperations.h"

#include <QStandardPaths>
#include <cerrno>
#include <chrono>

namespace fs = std::filesystem;

namespace {
// Seven characters here and five in the suffix: journals() relies on these lengths through its
// literals 7 and 12, so a change to either string must change those too.
constexpr const char* prefix = "rename-";
constexpr const char* suffix = ".json";
// A record names each item three times; far beyond any batch a window shows.
constexpr std::uintmax_t largestRecord = 256u << 20;
// Of a larger one, what is read to find its folders and first moves.
constexpr std::uintmax_t largestStart = 16u << 20;
} // namespace

FileRenameDisk::FileRenameDisk(std::shared_ptr<FileOperations> operations, fs::path journalFolder)
    : m_operations(std::move(operations)), m_folder(std::move(journalFolder))
{
}

fs::path FileRenameDisk::defaultJournalFolder()
{
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
           "Kettlewing" / "rename-journal";
}

std::optional<FileIdentity> FileRenameDisk::identity(const std::string& path)
{
    const auto id = m_operations->identity(path);
    if (!id) return std::nullopt;
    return FileIdentity{id->device, id->inode, id->birth};
}

bool FileRenameDisk::foldsCase(const std::string& folder)
{
    return m_operations->foldsCase(folder);
}

std::optional<std::vector<char>> FileRenameDisk::takenIn(const std::string& folder,
                                                         const std::vector<std::string_view>& names)
{
    return m_operations->takenIn(folder, names);
}

RenameDisk::Move FileRenameDisk::move(const std::string& from, const std::string& to)
{
    const auto r = m_operations->moveNoReplace(from, to);
    if (r.ok()) return {};
    // Only a taken destination is told apart; every other error, such as `crossDevice` or
    // `notFound`, becomes `failed` and differs just in its message.
    if (r.error == FileOperations::Error::exists)
        return {Move::Result::taken, QString::fromStdString(r.message)};
    return {Move::Result::failed, QString::fromStdString(r.message)};
}

fs::path FileRenameDisk::file(const QString& token) const
{
    return m_folder / (prefix + token.toStdString() + suffix);
}

QString FileRenameDisk::writeJournal(const QString& token, const QByteArray& record)
{
    // The reason is taken from errno, so a call added between the failure and the message could
    // overwrite it.
    if (!makePrivateFolder(m_folder))
        return QStringLiteral("Couldn't keep a record of the rename: ") +
               QString::fromStdString(std::error_code(errno, std::generic_category()).message());
    const auto r = m_operations->writeAtomically(file(token),
                                                 std::string_view(record.constData(), size_t(record.size())));
    if (!r.ok())
        return QStringLiteral("Couldn't keep a record of the rename: ") + QString::fromStdString(r.message);
    return {};
}

void FileRenameDisk::removeJournal(const QString& token)
{
    m_operations->removeItem(file(token));
}

std::vector<RenameDisk::Journal> FileRenameDisk::journals()
{
    std::vector<Journal> out;
    std::error_code ec;
    // With the error code passed in, a folder that is missing or can't be read gives an empty list
    // instead of an exception, and an error midway keeps the records found so far.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Twelve characters or fewer leave no room for a token. Records set aside end in a number
        // rather than the suffix, so they are passed over here.
        if (name.size() <= 12 || name.rfind(prefix, 0) != 0 || !name.ends_with(suffix)) continue;
        // "rename-ab.json" has 14 characters, so 2 are taken from position 7: "ab".
        Journal journal{QString::fromStdString(name.substr(7, name.size() - 12)),
                        {},
                        NameText::display(it->path().native()),
                        {}};
        StoredFile::Read read = StoredFile::read(it->path(), largestRecord);
        if (read.status == StoredFile::Status::tooLarge) {
            // Its start still names folders and moves, as a record cut short does.
            std::string start;
            // The status of this second read replaces the first, and the switch below goes by it.
            read = StoredFile::readInPieces(it->path(), largestStart,
                                            [&](std::string_view piece) { start.append(piece); });
            read.bytes = std::move(start);
        }
        switch (read.status) {
        case StoredFile::Status::ok:
            break;
        case StoredFile::Status::missing:
            // Gone since the folder was listed.
            continue;
        case StoredFile::Status::tooLarge:
            // The size is spelled out by hand and must follow `largestRecord`.
            journal.unread = QStringLiteral("it is larger than 256 MiB");
            break;
        case StoredFile::Status::notRegular:
            // ELOOP is what an open that refuses symbolic links reports on meeting one.
            journal.unread = read.error == ELOOP ? QStringLiteral("it is a link")
                                                 : QStringLiteral("it isn't a regular file");
            break;
        case StoredFile::Status::unreadable:
            journal.unread = QString::fromStdString(read.reason());
            break;
        }
        // Reached with `unread` set as well, so a record cut short hands over its start together
        // with the reason.
        journal.bytes = QByteArray::fromStdString(read.bytes);
        out.push_back(std::move(journal));
    }
    return out;
}

QString FileRenameDisk::setJournalAside(const QString& token)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Token "ab" set aside at second 1700000000 becomes "rename-ab.json.damaged-1700000000". A
    // second try within the same second meets a taken name, which the move refuses to replace.
    const fs::path aside = file(token).native() + ".damaged-" + std::to_string(seconds.count());
    // An empty answer means the record was not moved.
    if (!m_operations->moveNoReplace(file(token), aside).ok()) return {};
    return NameText::display(aside.native());
}

// Counts direct entries only, comparing bytes, so letter case matters. The parameter hides the
// file's own `prefix` constant. An unreadable folder counts as 0.
size_t FileRenameDisk::countNames(const std::string& folder, std::string_view prefix)
{
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(prefix)) ++n;
    return n;
}
