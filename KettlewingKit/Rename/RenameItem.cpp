/*
 * Reads an item's facts from the file system, words the engine's errors, and turns performed moves
 * into JSON and back. Paths pass through the reversible text form of `NameText` in both
 * directions, and identity numbers travel as decimal strings. Reading is strict: a malformed part
 * makes the whole move, and with it the whole batch, unreadable.
 */
#include "KettlewingKit/Rename/RenameItem.h"

#include "KettlewingKit/Rename/NameText.h"

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>

std::optional<RenameItem> RenameItem::load(const std::filesystem::path& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) !=
        0)
        return std::nullopt;
    RenameItem item;
    item.path = path;
    item.isFolder = S_ISDIR(sx.stx_mode);
    auto seconds = [](const struct statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    // The mask tells which times the file system really filled in; without its bit a date keeps
    // its `distantPast` default instead of reading as 1970.
    if (sx.stx_mask & STATX_MTIME) item.modified = seconds(sx.stx_mtime);
    if (sx.stx_mask & STATX_BTIME) item.created = seconds(sx.stx_btime);
    return item;
}

QString RenameError::description() const
{
    switch (kind) {
    case Kind::badPattern:
        return QStringLiteral("The pattern isn't valid: ") + text;
    case Kind::slowPattern:
        return QStringLiteral("The pattern takes too long to match: ") + text;
    case Kind::failed:
        return text;
    }
    return text;
}

namespace {
std::optional<std::uint64_t> decimal(const QJsonValue& v)
{
    // Numbers are kept as text because a 64-bit value can exceed what a JSON double holds exactly.
    if (!v.isString()) return std::nullopt;
    const QByteArray s = v.toString().toLatin1();
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.constData(), s.constData() + s.size(), n);
    // The parse must use up the whole text: "12x" stops early, "-1" has no unsigned reading, and a
    // value above 64 bits sets an error.
    if (ec != std::errc() || end != s.constData() + s.size() || s.isEmpty()) return std::nullopt;
    return n;
}
} // namespace

QJsonObject RenameMove::toJson() const
{
    QJsonObject o{{"from", NameText::toText(from)}, {"to", NameText::toText(to)}};
    if (identity) {
        o.insert("device", QString::number(identity->device));
        o.insert("inode", QString::number(identity->inode));
        o.insert("birth", QString::number(identity->birth));
    }
    return o;
}

std::optional<RenameMove> RenameMove::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue from = o.value("from"), to = o.value("to");
    if (!from.isString() || !to.isString()) return std::nullopt;
    RenameMove m{NameText::toBytes(from.toString()), NameText::toBytes(to.toString()), std::nullopt};
    // The identity is ours to add; a move stored without it still reads.
    if (o.contains("device") || o.contains("inode") || o.contains("birth")) {
        const auto device = decimal(o.value("device")), inode = decimal(o.value("inode")),
                   birth = decimal(o.value("birth"));
        // An identity is complete or absent. Dropping a damaged one would quietly turn the move
        // into one without any check of which file it was.
        if (!device || !inode || !birth) return std::nullopt;
        m.identity = FileIdentity{*device, *inode, *birth};
    }
    return m;
}

QJsonArray RenameMove::toJson(const std::vector<RenameMove>& batch)
{
    QJsonArray a;
    for (const auto& m : batch)
        a.append(m.toJson());
    return a;
}

std::optional<std::vector<RenameMove>> RenameMove::batchFromJson(const QJsonValue& json)
{
    if (!json.isArray()) return std::nullopt;
    std::vector<RenameMove> out;
    for (const auto& v : json.toArray()) {
        auto m = fromJson(v);
        // One bad element rejects the batch, so a caller never gets a partial list that looks
        // complete.
        if (!m) return std::nullopt;
        out.push_back(std::move(*m));
    }
    return out;
}
