/*
 * Renames a batch in two phases, each item first to a hidden name in its own folder and then to
 * its new name, so items can swap names or take one another's. A rename and an undo both go
 * through perform, which writes a journal before the first move and deletes it once the batch is
 * settled. If a move fails, the moves made so far are reversed, latest first. After a crash,
 * recover reads the journals, compares file identities to see where each item stands, and lets the
 * batch stand or sends its items home. The rest words that result for the user.
 */
#include "KettlewingKit/Rename/NameText.h"
#include "KettlewingKit/Rename/RenameDisk.h"
#include "KettlewingKit/Rename/Renamer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <filesystem>

namespace {
using Result = RenameDisk::Move::Result;

QString lastComponent(const std::string& path)
{
    return NameText::display(std::filesystem::path(path).filename().native());
}

QString displayPath(const std::string& path)
{
    return NameText::display(path);
}

std::string folderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().native();
}

// One item of a batch under way, as the journal keeps it.
struct Entry {
    std::string from;
    std::string to;
    std::string temp;
    // Empty when neither the caller nor the disk gave one. locate then can't tell the item from
    // another file at its new name, so it won't count the item as moved.
    std::optional<FileIdentity> identity;
};

// The hidden path is added to what RenameMove writes of itself, so a reader needn't work it out
// again. The nesting matters to salvage: the record is level 1, the list of moves level 2 and each
// move level 3.
QByteArray record(const QString& token, bool isUndo, const std::vector<Entry>& entries)
{
    QJsonArray list;
    for (const auto& e : entries) {
        QJsonObject o = RenameMove{e.from, e.to, e.identity}.toJson();
        o.insert("temp", NameText::toText(e.temp));
        list.append(o);
    }
    return QJsonDocument(QJsonObject{{"token", token}, {"undo", isUndo}, {"moves", list}})
        .toJson(QJsonDocument::Compact);
}

// A record as read back. `whole` is false for one cut short or damaged: `entries` then holds
// the moves that still read, and `folders` every folder it names a hidden path in.
struct Record {
    std::vector<Entry> entries;
    bool isUndo = false;
    bool whole = true;
    std::vector<std::string> folders;
};

// Nothing unless both the move and its hidden path read. The hidden path goes back to bytes with
// toBytes, the reverse of the toText in record.
std::optional<Entry> readEntry(const QJsonValue& v)
{
    const auto m = RenameMove::fromJson(v);
    const QJsonValue temp = v.toObject().value("temp");
    if (!m || !temp.isString()) return std::nullopt;
    return Entry{m->from, m->to, NameText::toBytes(temp.toString()), m->identity};
}

// The start of every hidden name of the batch `token`: ".kwrename-<token>-".
std::string hiddenPrefix(const QString& token)
{
    return ".kwrename-" + token.toStdString() + "-";
}

// A hidden path of this batch: ".kwrename-<token>-<digits>" in the folder of `from`, or in any
// folder when `from` is empty.
bool isHiddenPath(const std::string& temp, const std::string& prefix, const std::string& from)
{
    const std::filesystem::path path(temp);
    const std::string name = path.filename().native();
    // At least one character must follow the prefix. With the token 1A2B3C4D,
    // ".kwrename-1A2B3C4D-12" passes, while ".kwrename-1A2B3C4D-" and ".kwrename-1A2B3C4D-1x"
    // don't.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    if (!std::all_of(name.begin() + qsizetype(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // An entry's hidden path must lie in the folder of its old one, as temporaryPath makes it. An
    // entry where the two disagree is not acted on.
    return from.empty() ? !path.parent_path().empty() : path.parent_path() == folderOf(from);
}

// What can still be read of a damaged record: each move object that parses whole and names
// its own hidden path (a record cut short ends in the middle of one), and the folder of every
// hidden path of the batch that any complete string still names.
Record salvage(const QByteArray& bytes, const QString& token)
{
    // Walks the bytes once, tracking only strings and nesting, because the JSON parser gives
    // nothing at all for a text that is cut short.
    Record r;
    r.whole = false;
    const std::string prefix = hiddenPrefix(token);
    const QByteArray prefixBytes = QByteArray::fromStdString(prefix);
    std::vector<std::string> folders;
    int depth = 0;
    // Where the open move object and the open string began, or -1 when there is none.
    qsizetype objectStart = -1, stringStart = -1;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Inside a string, brackets and braces are part of a name and must not change the depth. A
        // backslash hides the next character, so an escaped quote doesn't end the string. A string
        // that is cut off never closes, so its half path isn't used.
        if (stringStart >= 0) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                const QByteArray text = bytes.mid(stringStart, i + 1 - stringStart);
                // A quick test on the raw bytes, so only strings that may name a hidden path are
                // parsed.
                if (text.contains(prefixBytes)) {
                    // Parsed as an array of one, since a JSON document needs an array or an object
                    // at its top. The parser then resolves the escapes in the path.
                    const QJsonArray a = QJsonDocument::fromJson("[" + text + "]").array();
                    const std::string path = NameText::toBytes(a.at(0).toString());
                    if (isHiddenPath(path, prefix, {})) folders.push_back(folderOf(path));
                }
                stringStart = -1;
            }
            continue;
        }
        if (c == '"') {
            stringStart = i;
        } else if (c == '{' || c == '[') {
            // Level 3 is where the moves are: in {"moves":[{ the record opens level 1, the list
            // level 2 and the move level 3. Objects nested inside a move are deeper and don't
            // start a new one.
            if (++depth == 3 && c == '{') objectStart = i;
        } else if (c == '}' || c == ']') {
            // The depth is compared before it is lowered, so this is the brace that closes the
            // move itself and not one inside it.
            if (depth-- == 3 && objectStart >= 0 && c == '}') {
                const QJsonDocument one =
                    QJsonDocument::fromJson(bytes.mid(objectStart, i + 1 - objectStart));
                // A move that parses but names a foreign hidden path is dropped, as later steps
                // move files by these paths.
                if (auto e = readEntry(one.object()); e && isHiddenPath(e->temp, prefix, e->from))
                    r.entries.push_back(std::move(*e));
                objectStart = -1;
            }
        }
    }
    for (const auto& e : r.entries)
        folders.push_back(folderOf(e.temp));
    // Each folder once, or its hidden items would be counted and reported twice.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    r.folders = std::move(folders);
    return r;
}

Record readRecord(const QByteArray& bytes, const QString& token)
{
    // Bytes that don't parse give an empty object, which has no "moves" list and so ends in
    // salvage.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    Record r;
    bool whole = o.value("moves").isArray();
    if (whole) {
        for (const auto& v : o.value("moves").toArray()) {
            auto e = readEntry(v);
            if (!e) {
                whole = false;
                break;
            }
            r.entries.push_back(std::move(*e));
        }
    }
    // One unreadable move is enough to distrust the record. The entries read so far are dropped
    // and salvage starts afresh from the bytes, with isUndo left false.
    if (!whole) return salvage(bytes, token);
    r.isUndo = o.value("undo").toBool();
    return r;
}

// Moves items back from where they went, latest first; answers the entries that didn't make it,
// after giving one stuck under a hidden name its new name when that is free.
std::vector<size_t> rollBack(RenameDisk& disk, const std::vector<Entry>& entries,
                             const std::vector<std::pair<size_t, bool>>& done)
{
    // `done` holds an item's index and whether the move was its second. Example: a goes to b and b
    // to a, and the last move fails, so `done` is (0, false), (1, false), (0, true). Backwards,
    // item 0 leaves b for its hidden name, item 1 returns to b, and item 0 returns to a. In the
    // forward order, b would still be taken when item 1 needs it.
    std::vector<size_t> stranded;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        const auto& [i, phase2] = *it;
        const Entry& e = entries[i];
        if (phase2) {
            // From its new name to its hidden one; the phase-1 record below takes it home.
            if (disk.move(e.to, e.temp).result != Result::done) stranded.push_back(i);
            continue;
        }
        if (disk.move(e.temp, e.from).result == Result::done) continue;
        // An item whose second move couldn't be reversed is already listed, and its phase-1 record
        // comes by here too. It must be named only once. It stays listed even if the move below
        // gives it its new name, so perform keeps the journal.
        if (std::find(stranded.begin(), stranded.end(), i) == stranded.end()) stranded.push_back(i);
        // Better under its new name than hidden.
        disk.move(e.temp, e.to);
    }
    return stranded;
}

QString whereNow(RenameDisk& disk, const Entry& e)
{
    // The identity settles it wherever the item ended up. Without one, or with no match, the
    // hidden name is tried and the new name is the answer left over.
    if (e.identity) {
        for (const std::string* p : {&e.from, &e.to, &e.temp})
            if (disk.identity(*p) == e.identity) return displayPath(*p);
    }
    if (disk.exists(e.temp)) return displayPath(e.temp);
    return displayPath(e.to);
}
} // namespace

std::string Renamer::temporaryPath(const std::string& from, const QString& token, size_t index)
{
    // The index keeps two items of a batch in one folder apart: "/d/a.txt" and "/d/b.txt" as items
    // 0 and 1 become "/d/.kwrename-1A2B3C4D-0" and "/d/.kwrename-1A2B3C4D-1".
    return folderOf(from) + "/" + hiddenPrefix(token) + std::to_string(index);
}

std::optional<RenameError> Renamer::perform(const std::vector<RenameMove>& moves, RenameDisk& disk,
                                            bool isUndo)
{
    // The first eight characters of a UUID are hex digits, before its first dash. The token ties
    // the journal to the hidden names, and it has no dash that could blur where the index starts.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    if (moves.empty()) return std::nullopt;

    std::vector<Entry> entries;
    entries.reserve(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        const auto& m = moves[i];
        // An identity from the caller is kept, since it was taken when the caller checked the
        // file. Otherwise it must be read now, while the item is still at its old path.
        entries.push_back(
            {m.from, m.to, temporaryPath(m.from, token, i), m.identity ? m.identity : disk.identity(m.from)});
    }
    // Written before anything moves, so a crash leaves nothing that the next start can't
    // find again.
    if (const QString error = disk.writeJournal(token, record(token, isUndo, entries)); !error.isEmpty())
        return RenameError::failed(QStringLiteral("Nothing was renamed: ") + error);

    // The moves that succeeded, in the order they were made. rollBack depends on that order.
    std::vector<std::pair<size_t, bool>> done;
    done.reserve(moves.size() * 2);
    std::optional<RenameError> error;
    // Every old name is vacated before any new one is filled. A chain such as a to b, b to c then
    // works in whatever order the rows come.
    for (size_t i = 0; i < entries.size() && !error; ++i) {
        const auto r = disk.move(entries[i].from, entries[i].temp);
        if (r.result != Result::done)
            error = RenameError::failed(QStringLiteral("Nothing was renamed: ") + r.message);
        else
            done.emplace_back(i, false);
    }
    // Skipped entirely when phase 1 failed, since `error` is then set.
    for (size_t i = 0; i < entries.size() && !error; ++i) {
        const auto r = disk.move(entries[i].temp, entries[i].to);
        if (r.result == Result::taken)
            error = RenameError::failed(lastComponent(entries[i].to) +
                                        QStringLiteral(" appeared while renaming."));
        else if (r.result != Result::done)
            error = RenameError::failed(QStringLiteral("Nothing was renamed: ") + r.message);
        else
            done.emplace_back(i, true);
    }
    // The journal goes only now, when every item has its new name. After a crash just before this
    // line, recover finds all items moved and reports the batch as finished.
    if (!error) {
        disk.removeJournal(token);
        return std::nullopt;
    }

    const auto stranded = rollBack(disk, entries, done);
    // Everything is back at its old name, so the record has nothing more to tell and only the
    // error remains.
    if (stranded.empty()) {
        disk.removeJournal(token);
        return error;
    }
    // The journal stays, so the next start tries again to put these back.
    QStringList where;
    for (size_t i : stranded)
        where << whereNow(disk, entries[i]);
    error->text += QStringLiteral("\nThese items couldn't be put back yet and are now at: ") +
                   where.join(QStringLiteral(", "));
    return error;
}

Renamer::Outcome Renamer::apply(const std::vector<RenameRow>& rows, RenameDisk& disk)
{
    Outcome out;
    for (const auto& row : rows) {
        if (row.status != RenameRow::Status::rename) continue;
        std::string to = row.item.path.parent_path().native();
        to += '/';
        to += row.newName;
        // Read before anything moves. The same identity goes into the journal and into the moves
        // returned, where undo later checks it.
        out.moves.push_back({row.item.path.native(), std::move(to), disk.identity(row.item.path.native())});
    }
    // With no row to rename, perform succeeds at once, and the outcome has neither moves nor an
    // error.
    if (auto error = perform(out.moves, disk)) {
        out.moves.clear();
        out.error = std::move(error);
    }
    return out;
}

Renamer::Outcome Renamer::undo(const std::vector<RenameMove>& moves, RenameDisk& disk)
{
    Outcome out;
    // Every item is checked before the first one moves, so a refusal leaves the whole batch
    // untouched. A move without an identity only needs something at its new name.
    for (const auto& m : moves) {
        const auto here = disk.identity(m.to);
        // Another file under the same name is not the one to put back.
        if (!here || (m.identity && *here != *m.identity)) {
            out.error =
                RenameError::failed(lastComponent(m.to) +
                                    QStringLiteral(" isn't where Glenrow left it, so nothing was put back."));
            return out;
        }
    }
    std::vector<RenameMove> reversed;
    reversed.reserve(moves.size());
    for (const auto& m : moves)
        reversed.push_back({m.to, m.from, m.identity});
    // The flag makes recover list the batch under finishedUndos if a crash comes after the last
    // move. On success the moves returned are the reversed ones, from the new names to the old.
    if (auto error = perform(reversed, disk, true))
        out.error = std::move(error);
    else
        out.moves = std::move(reversed);
    return out;
}

namespace {
enum class At { from, temp, to, gone };

// Where each item of a record is now.
std::vector<At> locate(RenameDisk& disk, const std::vector<Entry>& entries)
{
    std::vector<At> at;
    at.reserve(entries.size());
    for (const auto& e : entries) {
        // Without a recorded identity, anything found at the path counts as the item.
        auto holds = [&](const std::string& p) {
            const auto id = disk.identity(p);
            return id && (!e.identity || *id == *e.identity);
        };
        // The hidden name is ours alone, so it is asked first.
        at.push_back(holds(e.temp)               ? At::temp
                     : holds(e.to) && e.identity ? At::to
                     : holds(e.from)             ? At::from
                                                 : At::gone);
    }
    return at;
}

bool everyItemMoved(const std::vector<At>& at)
{
    // Items that are gone don't stand in the way, but at least one must be at its new name. So
    // moved, gone, moved is a finished batch, while all gone, or a record with no entries, is not.
    return std::none_of(at.begin(), at.end(), [](At a) { return a == At::temp || a == At::from; }) &&
           std::any_of(at.begin(), at.end(), [](At a) { return a == At::to; });
}

std::vector<RenameMove> atNewNames(const std::vector<Entry>& entries, const std::vector<At>& at)
{
    std::vector<RenameMove> batch;
    for (size_t i = 0; i < entries.size(); ++i)
        if (at[i] == At::to) batch.push_back({entries[i].from, entries[i].to, entries[i].identity});
    return batch;
}

// Every item goes home: first off the new names, which may be another item's old one, then
// from the hidden names to the old ones. True when an item stays under its hidden name.
bool sendHome(RenameDisk& disk, const std::vector<Entry>& entries, std::vector<At>& at,
              Renamer::Recovery& out)
{
    // All new names are cleared before any item goes home. If a and b were swapped, sending one
    // straight back would find its old name held by the other. An item that can't be moved off
    // keeps At::to and is reported below.
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (at[i] == At::to && disk.move(e.to, e.temp).result == Result::done) at[i] = At::temp;
    }
    bool stillHidden = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Old name first, then the new one, and the hidden one only if both fail. Items that are
        // gone or already at their old path need no move and aren't reported.
        if (at[i] == At::temp) {
            if (disk.move(e.temp, e.from).result == Result::done) {
                out.putBack.push_back({e.to, e.from, e.identity});
            } else if (disk.move(e.temp, e.to).result == Result::done) {
                out.elsewhere.push_back({e.from, e.to, e.identity});
            } else {
                out.elsewhere.push_back({e.from, e.temp, e.identity});
                stillHidden = true;
            }
        } else if (at[i] == At::to) {
            out.elsewhere.push_back({e.from, e.to, e.identity});
        }
    }
    return stillHidden;
}

// A record that didn't read whole is acted on as far as it reads, and kept: the items it no
// longer names may still sit under its hidden names. One that couldn't be read at all is looked
// for also in the folders the caller knows of.
void settleDamaged(RenameDisk& disk, const RenameDisk::Journal& journal, const Record& record,
                   const std::vector<std::string>& knownFolders, Renamer::Recovery& out)
{
    // The items that still read are settled first, so the count of hidden names below covers only
    // what is left over.
    std::vector<At> at = locate(disk, record.entries);
    if (everyItemMoved(at)) {
        const auto kept = atNewNames(record.entries, at);
        out.keptNew.insert(out.keptNew.end(), kept.begin(), kept.end());
    } else {
        sendHome(disk, record.entries, at, out);
    }
    std::vector<std::string> folders = record.folders;
    // A record that couldn't be read may name no folder, so the caller's are added. For one that
    // did read, its own folders are enough.
    if (!journal.unread.isEmpty()) {
        folders.insert(folders.end(), knownFolders.begin(), knownFolders.end());
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    }
    // The record is moved aside here, as this value is built. nothingRead is true when there is no
    // folder at all to look in.
    Renamer::Recovery::Damaged damaged{
        journal.token, disk.setJournalAside(journal.token), {}, folders.empty(), journal.unread,
        journal.path};
    const std::string prefix = hiddenPrefix(journal.token);
    // Folders with no hidden items are left out, so an empty `hidden` means none were found where
    // it looked.
    for (const auto& folder : folders)
        if (const size_t n = disk.countNames(folder, prefix)) damaged.hidden.emplace_back(folder, n);
    out.damaged.push_back(std::move(damaged));
}
} // namespace

Renamer::Recovery Renamer::recover(RenameDisk& disk, const std::vector<std::string>& knownFolders)
{
    Recovery out;
    // Each journal is settled alone: one that couldn't be read or is damaged goes to
    // settleDamaged, and a whole one is finished or sent home here.
    for (const auto& journal : disk.journals()) {
        if (!journal.unread.isEmpty()) {
            settleDamaged(disk, journal, salvage(journal.bytes, journal.token), knownFolders, out);
            continue;
        }
        const Record record = readRecord(journal.bytes, journal.token);
        if (!record.whole) {
            settleDamaged(disk, journal, record, {}, out);
            continue;
        }
        const QString& token = journal.token;
        std::vector<At> at = locate(disk, record.entries);
        // The undo flag matters only for a finished batch. An undo cut halfway is sent to its own
        // `from` paths, which are the names the batch had given, so it can be tried again.
        if (everyItemMoved(at)) {
            (record.isUndo ? out.finishedUndos : out.finished).push_back(atNewNames(record.entries, at));
            disk.removeJournal(token);
            continue;
        }
        // The record is dropped unless an item is still under its hidden name. An item left at its
        // new name is reported, but doesn't keep the record.
        if (!sendHome(disk, record.entries, at, out)) disk.removeJournal(token);
    }
    return out;
}

namespace {
QString itemCount(size_t n)
{
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}

// "in <folder>" when every path is in one folder, else "in <n> folders".
QString placeOf(const std::vector<std::string>& paths)
{
    std::vector<std::string> folders;
    for (const auto& p : paths)
        folders.push_back(folderOf(p));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    if (folders.size() == 1) return QStringLiteral("in ") + displayPath(folders.front());
    return QStringLiteral("in %1 folders").arg(folders.size());
}

// `target` picks the side of the move to take the folders from: the new paths when true, the old
// ones when false.
QString placeOf(const std::vector<RenameMove>& moves, bool target)
{
    std::vector<std::string> paths;
    for (const auto& m : moves)
        paths.push_back(target ? m.to : m.from);
    return placeOf(paths);
}

// `to` is where an item stands now, so for items put back these lines show the old names.
QString pathLines(const std::vector<RenameMove>& moves)
{
    QStringList paths;
    for (const auto& m : moves)
        paths << displayPath(m.to);
    return paths.join(QStringLiteral("\n"));
}
} // namespace

QString Renamer::Recovery::summary() const
{
    // One paragraph for each thing that happened, joined by blank lines. Items put back are
    // counted together over all batches, while each finished batch gets its own paragraph.
    QStringList parts;
    if (!putBack.empty())
        parts << QStringLiteral("A rename was cut short, so Glenrow put %1 %2 back under their old names.")
                     .arg(itemCount(putBack.size()), placeOf(putBack, true));
    for (const auto& batch : finished)
        parts << QStringLiteral("A rename was cut short just as it finished; %1 %2 keep their new names.")
                     .arg(itemCount(batch.size()), placeOf(batch, true));
    if (!keptNew.empty())
        parts << QStringLiteral("A rename was cut short just as it finished; %1 %2 keep their new names. It "
                                "can't be undone: its record is damaged.")
                     .arg(itemCount(keptNew.size()), placeOf(keptNew, true));
    for (const auto& batch : finishedUndos)
        parts << QStringLiteral("An undo was cut short just as it finished; %1 %2 are back under their old "
                                "names.")
                     .arg(itemCount(batch.size()), placeOf(batch, true));
    if (!elsewhere.empty())
        parts << QStringLiteral("%1 %2 couldn't be put back under their old names; the list says where they "
                                "are.")
                     .arg(itemCount(elsewhere.size()), placeOf(elsewhere, false));
    for (const auto& d : damaged) {
        const QString hiddenNames = QStringLiteral("\u201C.kwrename-") + d.token + QStringLiteral("-\u201D");
        QString text;
        if (!d.unread.isEmpty()) {
            // Nothing of it names the batch whole: say what was looked at, and no more.
            text = QStringLiteral("Glenrow's record of a rename that was cut short couldn't be read (%1), so "
                                  "it can't say where the items it left under hidden names starting with %2 "
                                  "are, or what they were called.")
                       .arg(d.unread, hiddenNames);
            for (const auto& [folder, count] : d.hidden)
                text += QStringLiteral(" %1 holds %2 under those names.")
                            .arg(displayPath(folder), itemCount(count));
            // Hidden items found in some folders don't rule out more elsewhere. If none were
            // found, that is said only when there were folders to look in.
            if (!d.hidden.empty())
                text += QStringLiteral(" Other folders may hold more.");
            else if (!d.nothingRead)
                text += QStringLiteral(" The folders Glenrow knows of hold none.");
        } else if (d.nothingRead) {
            text = QStringLiteral(
                       "Glenrow's record of a rename that was cut short couldn't be read, so items it "
                       "left under hidden names starting with ") +
                   hiddenNames + QStringLiteral(" stay as they are.");
        }
        // For a record that couldn't be read, the folders were already told above.
        if (d.unread.isEmpty())
            for (const auto& [folder, count] : d.hidden)
                text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                        QStringLiteral("%1 still holds %2 under hidden names starting with %3: the damaged "
                                       "record of the rename doesn't say what they were called.")
                            .arg(displayPath(folder), itemCount(count), hiddenNames);
        // A damaged record that named folders but left nothing hidden in them gets no paragraph.
        // The summary can therefore be empty although isEmpty() is false.
        if (text.isEmpty()) continue;
        text += d.keptAs.isEmpty()
                    ? QStringLiteral(" The record is left where it is, at ") + d.path + QLatin1Char('.')
                    : QStringLiteral(" The record is kept as ") + d.keptAs + QLatin1Char('.');
        parts << text;
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString Renamer::Recovery::details() const
{
    // The same groups as in the summary, path by path. Damaged records have no list here, as the
    // names of their hidden items aren't known.
    QStringList parts;
    if (!putBack.empty()) parts << QStringLiteral("Put back under their old names:\n") + pathLines(putBack);
    for (const auto& batch : finished)
        parts << QStringLiteral("Keeping their new names:\n") + pathLines(batch);
    if (!keptNew.empty()) parts << QStringLiteral("Keeping their new names:\n") + pathLines(keptNew);
    for (const auto& batch : finishedUndos)
        parts << QStringLiteral("Back under their old names:\n") + pathLines(batch);
    if (!elsewhere.empty()) {
        QStringList lines;
        for (const auto& m : elsewhere)
            lines << displayPath(m.from) + QStringLiteral(" is now at ") + displayPath(m.to);
        parts << QStringLiteral("Not under their old names:\n") + lines.join(QStringLiteral("\n"));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString Renamer::Recovery::message() const
{
    const QString more = details();
    // Whatever details() lists also has a paragraph in summary(), so the text doesn't begin with
    // the blank line.
    return more.isEmpty() ? summary() : summary() + QStringLiteral("\n\n") + more;
}
