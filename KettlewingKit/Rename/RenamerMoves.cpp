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
    std::optional<FileIdentity> identity;
};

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

std::optional<std::vector<Entry>> readRecord(const QByteArray& bytes, bool& isUndo)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    if (!o.value("moves").isArray()) return std::nullopt;
    isUndo = o.value("undo").toBool();
    std::vector<Entry> out;
    for (const auto& v : o.value("moves").toArray()) {
        const auto m = RenameMove::fromJson(v);
        const QJsonValue temp = v.toObject().value("temp");
        if (!m || !temp.isString()) return std::nullopt;
        out.push_back({m->from, m->to, NameText::toBytes(temp.toString()), m->identity});
    }
    return out;
}

// Moves items back from where they went, latest first; answers the entries that didn't make it,
// after giving one stuck under a hidden name its new name when that is free.
std::vector<size_t> rollBack(RenameDisk& disk, const std::vector<Entry>& entries,
                             const std::vector<std::pair<size_t, bool>>& done)
{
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
        if (std::find(stranded.begin(), stranded.end(), i) == stranded.end()) stranded.push_back(i);
        // Better under its new name than hidden.
        disk.move(e.temp, e.to);
    }
    return stranded;
}

QString whereNow(RenameDisk& disk, const Entry& e)
{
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
    std::string path = folderOf(from);
    path += "/.kwrename-";
    path += token.toStdString();
    path += '-';
    path += std::to_string(index);
    return path;
}

std::optional<RenameError> Renamer::perform(const std::vector<RenameMove>& moves, RenameDisk& disk,
                                            bool isUndo)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    if (moves.empty()) return std::nullopt;

    std::vector<Entry> entries;
    entries.reserve(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        const auto& m = moves[i];
        entries.push_back(
            {m.from, m.to, temporaryPath(m.from, token, i), m.identity ? m.identity : disk.identity(m.from)});
    }
    // Written before anything moves, so a crash leaves nothing that the next start can't
    // find again.
    if (const QString error = disk.writeJournal(token, record(token, isUndo, entries)); !error.isEmpty())
        return RenameError::failed(QStringLiteral("Nothing was renamed: ") + error);

    std::vector<std::pair<size_t, bool>> done;
    done.reserve(moves.size() * 2);
    std::optional<RenameError> error;
    for (size_t i = 0; i < entries.size() && !error; ++i) {
        const auto r = disk.move(entries[i].from, entries[i].temp);
        if (r.result != Result::done)
            error = RenameError::failed(QStringLiteral("Nothing was renamed: ") + r.message);
        else
            done.emplace_back(i, false);
    }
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
    if (!error) {
        disk.removeJournal(token);
        return std::nullopt;
    }

    const auto stranded = rollBack(disk, entries, done);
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
        out.moves.push_back({row.item.path.native(), std::move(to), disk.identity(row.item.path.native())});
    }
    if (auto error = perform(out.moves, disk)) {
        out.moves.clear();
        out.error = std::move(error);
    }
    return out;
}

Renamer::Outcome Renamer::undo(const std::vector<RenameMove>& moves, RenameDisk& disk)
{
    Outcome out;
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
    if (auto error = perform(reversed, disk, true))
        out.error = std::move(error);
    else
        out.moves = std::move(reversed);
    return out;
}

Renamer::Recovery Renamer::recover(RenameDisk& disk)
{
    Recovery out;
    for (const auto& [token, bytes] : disk.journals()) {
        bool isUndo = false;
        const auto entries = readRecord(bytes, isUndo);
        if (!entries) {
            // Nothing in it can be acted on.
            disk.removeJournal(token);
            continue;
        }
        enum class At { from, temp, to, gone };
        std::vector<At> at;
        for (const auto& e : *entries) {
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
        const bool finished =
            std::none_of(at.begin(), at.end(), [](At a) { return a == At::temp || a == At::from; }) &&
            std::any_of(at.begin(), at.end(), [](At a) { return a == At::to; });
        if (finished) {
            std::vector<RenameMove> batch;
            for (size_t i = 0; i < entries->size(); ++i)
                if (at[i] == At::to)
                    batch.push_back({(*entries)[i].from, (*entries)[i].to, (*entries)[i].identity});
            (isUndo ? out.finishedUndos : out.finished).push_back(std::move(batch));
            disk.removeJournal(token);
            continue;
        }
        // Otherwise every item goes home: first off the new names, which may be another
        // item's old one, then from the hidden names to the old ones.
        for (size_t i = 0; i < entries->size(); ++i) {
            const Entry& e = (*entries)[i];
            if (at[i] == At::to && disk.move(e.to, e.temp).result == Result::done) at[i] = At::temp;
        }
        bool stillHidden = false;
        for (size_t i = 0; i < entries->size(); ++i) {
            const Entry& e = (*entries)[i];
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
        if (!stillHidden) disk.removeJournal(token);
    }
    return out;
}

QString Renamer::Recovery::message() const
{
    QStringList parts;
    auto list = [](const std::vector<RenameMove>& moves, bool target) {
        QStringList paths;
        for (const auto& m : moves)
            paths << displayPath(target ? m.to : m.from);
        return paths.join(QStringLiteral("\n"));
    };
    if (!putBack.empty())
        parts << QStringLiteral(
                     "A rename was cut short, so Glenrow put these items back under their old names:\n") +
                     list(putBack, true);
    for (const auto& batch : finished)
        parts << QStringLiteral(
                     "A rename was cut short just as it finished; these items keep their new names:\n") +
                     list(batch, true);
    for (const auto& batch : finishedUndos)
        parts << QStringLiteral(
                     "An undo was cut short just as it finished; these items are back under their old "
                     "names:\n") +
                     list(batch, true);
    if (!elsewhere.empty()) {
        QStringList lines;
        for (const auto& m : elsewhere)
            lines << displayPath(m.from) + QStringLiteral(" is now at ") + displayPath(m.to);
        parts << QStringLiteral("These items couldn't be put back under their old names:\n") +
                     lines.join(QStringLiteral("\n"));
    }
    return parts.join(QStringLiteral("\n\n"));
}
