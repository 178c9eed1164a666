// The stored rename values ("rename.options", "rename.last") and the journal of a batch a
// crash cut short: each either reads back to itself or is refused; whatever options read are
// run through a preview, and whatever journal reads through the start-up recovery on a disk
// that holds nothing.
#include "KettlewingKit/Rename/RenameDisk.h"
#include "KettlewingKit/Rename/Renamer.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonDocument>

using FuzzSupport::check;

namespace {
// The input is the only thing on this disk, kept as one journal record. No call touches the real
// file system, and the answers depend only on the record and the length of a folder's path, so the
// same input always repeats the same run.
class EmptyDisk : public RenameDisk {
public:
    explicit EmptyDisk(QByteArray record) : m_record(std::move(record)) {}
    std::optional<FileIdentity> identity(const std::string&) override { return std::nullopt; }
    // An odd path length folds case: "/fuzz", five characters, gives true.
    bool foldsCase(const std::string& folder) override { return folder.size() % 2; }
    Move move(const std::string&, const std::string&) override { return {Move::Result::failed, "No disk."}; }
    QString writeJournal(const QString&, const QByteArray&) override { return {}; }
    void removeJournal(const QString&) override { m_record.clear(); }
    std::vector<Journal> journals() override
    {
        // Empty means no journal at all. Zero-length input starts this way, and the record gets
        // here too once it is removed or set aside.
        if (m_record.isEmpty()) return {};
        return {{QStringLiteral("FUZZ"), m_record, QStringLiteral("record"), {}}};
    }
    QString setJournalAside(const QString&) override
    {
        m_record.clear();
        return QStringLiteral("aside");
    }
    size_t countNames(const std::string& folder, std::string_view) override { return folder.size() % 3; }

private:
    QByteArray m_record;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue json = FuzzSupport::jsonValue(data, size);

    if (const auto options = RenameOptions::fromJson(json)) {
        const auto again = RenameOptions::fromJson(FuzzSupport::throughText(options->toJson()));
        check(again && *again == *options, "options changed by writing and reading", input);
        std::vector<RenameItem> items;
        // Names are raw bytes, not text: the fourth is valid UTF-8 with a two-byte letter, while
        // the fifth ends in a byte that UTF-8 never allows.
        for (const char* name : {"a.txt", "B.TXT", ".hidden", "caf\xc3\xa9", "x\xff", "Photos.2024", "1"}) {
            RenameItem item;
            item.path = std::string("/fuzz/") + name;
            item.isFolder = name[0] == 'P';
            items.push_back(item);
        }
        // The first callback answers by path length. None of the seven starting paths is a
        // multiple of three long ("/fuzz/a.txt" is 11), but a new path such as "/fuzz/ab.txt", 12,
        // gets true.
        const auto preview = Renamer::preview(
            items, *options, [](const std::string& p) { return p.size() % 3 == 0; },
            [](const std::string&) { return true; });
        // An error must come with no rows at all; otherwise there is one row for each item, even
        // those that won't be renamed.
        check(preview.error ? preview.rows.empty() : preview.rows.size() == items.size(), "rows lost", input);
        for (const auto& row : preview.rows)
            check(row.status != RenameRow::Status::rename || !Renamer::invalid(row.newName, false) ||
                      row.original().front() == '.',
                  "an unusable name to rename", input);
    }

    if (const auto batch = RenameMove::batchFromJson(json)) {
        const auto again = RenameMove::batchFromJson(FuzzSupport::throughText(RenameMove::toJson(*batch)));
        check(again && *again == *batch, "moves changed by writing and reading", input);
    }

    // Recovery gets the raw bytes rather than the parsed JSON, so a damaged record reaches it too.
    // The disk is built anew on each run because recovery may empty it.
    EmptyDisk disk(input);
    const auto recovery = Renamer::recover(disk);
    (void)recovery.message();
    return 0;
}
