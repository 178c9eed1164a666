/*
 * Turns the bytes of a pack description into a StampPack or the one Problem that stops it, and
 * builds the ids and JSON that go with a pack. Reading has two stages: decode() checks only that
 * the fields are present and of the right JSON type, then read() checks their values, from the
 * pack as a whole down to its entries in list order. The first failure ends the reading, so the
 * order of the checks decides what the user is told.
 */
#include "KettlewingKit/Stage/StampPack.h"

#include "KettlewingKit/Stage/StageJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString leftQuote = QStringLiteral("\u201C");
const QString rightQuote = QStringLiteral("\u201D");

QString quoted(const QString& value, const char* tail)
{
    return leftQuote + value + rightQuote + QString::fromUtf8(tail);
}

// Gives nothing when id, name or file can't be read as text, or when an optional field has the
// wrong type. Ranges and spelling are left to read(), which can name the offending entry.
std::optional<StampPack::Entry> readEntry(const QJsonValue& v)
{
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    StampPack::Entry e;
    const auto id = StageJson::string(o, QStringLiteral("id"));
    const auto name = StageJson::string(o, QStringLiteral("name"));
    const auto file = StageJson::string(o, QStringLiteral("file"));
    if (!id || !name || !file) return std::nullopt;
    e.id = *id;
    e.name = *name;
    e.file = *file;
    const QJsonValue size = o.value(QStringLiteral("size"));
    // Absent and null both leave the size unset. Any other type, such as "64" in quotes, rejects
    // the entry rather than being ignored.
    if (size.isDouble())
        e.size = size.toDouble();
    else if (!size.isUndefined() && !size.isNull())
        return std::nullopt;
    const QJsonValue tint = o.value(QStringLiteral("tint"));
    if (tint.isBool())
        e.tint = tint.toBool();
    else if (!tint.isUndefined() && !tint.isNull())
        return std::nullopt;
    return e;
}

// Checks shape only and is all or nothing: one unreadable entry discards the whole pack. An empty
// stamps array still decodes, so that read() can report it as noStamps.
std::optional<StampPack> decode(const QJsonObject& o)
{
    StampPack p;
    const auto format = StageJson::string(o, QStringLiteral("format"));
    // The full integer range is let through here, so that a version such as 2 reaches read() and
    // gets its own message.
    const auto version = StageJson::integer(o, QStringLiteral("version"), std::numeric_limits<qint64>::min(),
                                            std::numeric_limits<qint64>::max());
    const auto name = StageJson::string(o, QStringLiteral("name"));
    const QJsonValue stamps = o.value(QStringLiteral("stamps"));
    if (!format || !version || !name || !stamps.isArray()) return std::nullopt;
    p.format = *format;
    p.version = *version;
    p.name = *name;
    const QJsonValue author = o.value(QStringLiteral("author"));
    if (author.isString())
        p.author = author.toString();
    else if (!author.isUndefined() && !author.isNull())
        return std::nullopt;
    for (const QJsonValue& v : stamps.toArray()) {
        auto e = readEntry(v);
        if (!e) return std::nullopt;
        p.stamps.append(std::move(*e));
    }
    return p;
}

// Covers the tab and Unicode's space separators, the no-break space among them, but not line
// breaks.
bool isNameSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Only the text after the last dot counts: "a.b.PNG" gives "png". A name without a dot gives an
// empty text, which is no picture type.
QString extensionOf(const QString& file)
{
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot + 1).toLower();
}
} // namespace

QString StampPack::Problem::message() const
{
    // The kinds from notJSON down describe the whole pack and make no use of `value`.
    switch (kind) {
    case Kind::newerVersion:
        return QStringLiteral("This pack is version ") + value +
               QStringLiteral("; this Stage reads version 1.");
    case Kind::badID:
        return quoted(value, " isn't a usable id: lowercase letters, digits and hyphens only.");
    case Kind::repeatedID:
        return quoted(value, " is used twice.");
    case Kind::badFile:
        return quoted(value, " must be a PNG, SVG or PDF beside stamps.json.");
    case Kind::missingFile:
        return quoted(value, " isn't in the pack.");
    case Kind::badSize:
        return quoted(value, " has a size outside 16 to 512.");
    case Kind::notJSON:
        return QStringLiteral("stamps.json isn't readable JSON.");
    case Kind::wrongFormat:
        return QStringLiteral("stamps.json doesn't say \"format\": \"stage-stamps\".");
    case Kind::noName:
        return QStringLiteral("The pack has no name.");
    case Kind::noStamps:
        return QStringLiteral("The pack has no stamps.");
    }
    return {};
}

const QSet<QString>& StampPack::pictureTypes()
{
    static const QSet<QString> types = {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("pdf")};
    return types;
}

std::variant<StampPack, StampPack::Problem>
StampPack::read(const QByteArray& data, const std::function<bool(const QString&)>& fileExists)
{
    using K = Problem::Kind;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return Problem{K::notJSON, {}};
    const QJsonObject top = doc.object();
    const auto decoded = decode(top);
    // decode() doesn't say what failed, so the format is looked at again. A file that names this
    // format but has, say, a text for its version is reported as notJSON; one with another format
    // or none is wrongFormat.
    if (!decoded) {
        const QJsonValue format = top.value(QStringLiteral("format"));
        if (format.isString() && format.toString() == QLatin1String(formatName))
            return Problem{K::notJSON, {}};
        return Problem{K::wrongFormat, {}};
    }
    const StampPack& pack = *decoded;
    if (pack.format != QLatin1String(formatName)) return Problem{K::wrongFormat, {}};
    if (pack.version > 1) return Problem{K::newerVersion, QString::number(pack.version)};
    // Trimming moves two indices only, and the pack keeps its name as written. For a name of three
    // spaces `begin` reaches 3, equal to `end`, which means no name.
    qsizetype begin = 0, end = pack.name.size();
    while (begin < end && isNameSpace(pack.name[begin]))
        ++begin;
    while (end > begin && isNameSpace(pack.name[end - 1]))
        --end;
    if (begin == end) return Problem{K::noName, {}};
    if (pack.stamps.isEmpty()) return Problem{K::noStamps, {}};
    QSet<QString> seen;
    for (const Entry& e : pack.stamps) {
        // The id is checked before it enters `seen`, and a repeat is reported at its second use.
        if (!isPlainID(e.id)) return Problem{K::badID, e.id};
        if (seen.contains(e.id)) return Problem{K::repeatedID, e.id};
        seen.insert(e.id);
        // The name must pass as a plain file name before fileExists is asked, so the callback
        // never gets a path with a slash or backslash, or a name such as "..".
        if (e.file.contains(QLatin1Char('/')) || e.file.contains(QLatin1Char('\\')) ||
            e.file.startsWith(QLatin1Char('.')) || !pictureTypes().contains(extensionOf(e.file)))
            return Problem{K::badFile, e.file};
        // An empty callback counts as every file missing; calling it would throw.
        if (!fileExists || !fileExists(e.file)) return Problem{K::missingFile, e.file};
        // Both ends are allowed, so 16 and 512 pass. The problem carries the entry's id, not the
        // size.
        if (e.size && !(*e.size >= 16 && *e.size <= 512)) return Problem{K::badSize, e.id};
    }
    return pack;
}

bool StampPack::isPlainID(const QString& text)
{
    if (text.isEmpty() || text.size() > 40) return false;
    // Compares code units with ASCII ranges, because QChar's own letter and digit tests would also
    // accept other scripts.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')) return false;
    }
    return true;
}

QString StampPack::slug(const QString& packName)
{
    QString replaced;
    // "My  Pack!" becomes "my--pack-" here. Splitting without empty parts and joining again then
    // drops the doubled and trailing hyphens, leaving "my-pack". A name with no a-z or 0-9 gives
    // an empty slug.
    for (QChar c : packName.toLower()) {
        const char16_t u = c.unicode();
        replaced += ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) ? c : QLatin1Char('-');
    }
    return replaced.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
}

// "My Pack" and "tick" give "pack-my-pack.tick". Neither a slug nor a plain id can contain a dot,
// so the single dot marks where the stamp's id begins.
QString StampPack::installedID(const QString& packName, const QString& stampID)
{
    return QStringLiteral("pack-") + slug(packName) + QLatin1Char('.') + stampID;
}

QJsonObject StampPack::toJson() const
{
    QJsonArray entries;
    for (const Entry& e : stamps) {
        QJsonObject o{
            {QStringLiteral("id"), e.id}, {QStringLiteral("name"), e.name}, {QStringLiteral("file"), e.file}};
        // Tests whether a value is present, not what it is: a tint of false is still written.
        if (e.size) o.insert(QStringLiteral("size"), *e.size);
        if (e.tint) o.insert(QStringLiteral("tint"), *e.tint);
        entries.append(o);
    }
    QJsonObject o{{QStringLiteral("format"), format},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("stamps"), entries}};
    if (author) o.insert(QStringLiteral("author"), *author);
    return o;
}
