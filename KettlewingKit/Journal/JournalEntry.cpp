/*
 * Makes journal entries and turns lists of them into the JSON text of the journal file and back.
 * encode writes that text by hand, while decode lets Qt parse it and then checks each element
 * before it builds an entry. The two meet in rawValue and kindFromRawValue, which fix the word
 * stored for each kind, and in the identity text that parseIdentity takes apart. title and symbol
 * serve display and have no part in the stored form.
 */
#include "KettlewingKit/Journal/JournalEntry.h"

#include "KettlewingKit/Journal/JournalRules.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>

JournalEntry JournalEntry::make(double date, Kind kind, std::string from, std::string to, bool isFolder,
                                std::uint64_t device, std::uint64_t inode)
{
    // undone isn't set here, so it keeps the default false from the struct.
    JournalEntry e;
    e.id = QUuid::createUuid();
    e.date = date;
    e.kind = kind;
    e.from = std::move(from);
    e.to = std::move(to);
    e.isFolder = isFolder;
    e.device = device;
    e.inode = inode;
    return e;
}

QString JournalEntry::oldName() const
{
    return QString::fromStdString(JournalRules::lastComponent(from));
}

QString JournalEntry::newName() const
{
    return QString::fromStdString(JournalRules::lastComponent(to));
}

// kindFromRawValue searches this list, so a new kind has to be added here as well as to the
// switches. Left out, it would still encode, but decode would then turn down the whole file that
// holds it.
const std::vector<JournalEntry::Kind>& JournalEntry::kinds()
{
    static const std::vector<Kind> all{Kind::moved, Kind::renamed, Kind::trashed, Kind::restored};
    return all;
}

// These words are stored in the file. Changing one makes journals already written unreadable,
// since decode gives up on a word it doesn't know.
QString JournalEntry::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::moved:
        return QStringLiteral("moved");
    case Kind::renamed:
        return QStringLiteral("renamed");
    case Kind::trashed:
        return QStringLiteral("trashed");
    case Kind::restored:
        return QStringLiteral("restored");
    }
    return {};
}

// The match is exact, case included: "moved" is found, "Moved" gives nothing.
std::optional<JournalEntry::Kind> JournalEntry::kindFromRawValue(const QString& raw)
{
    for (Kind k : kinds())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

QString JournalEntry::title(Kind kind)
{
    switch (kind) {
    case Kind::moved:
        return QStringLiteral("Moved");
    case Kind::renamed:
        return QStringLiteral("Renamed");
    case Kind::trashed:
        return QStringLiteral("Put in the Trash");
    case Kind::restored:
        return QStringLiteral("Taken out of the Trash");
    }
    return {};
}

QString JournalEntry::symbol(Kind kind)
{
    switch (kind) {
    case Kind::moved:
        return QStringLiteral("arrow.right.doc.on.clipboard");
    case Kind::renamed:
        return QStringLiteral("character.cursor.ibeam");
    case Kind::trashed:
        return QStringLiteral("trash");
    case Kind::restored:
        return QStringLiteral("arrow.uturn.backward");
    }
    return {};
}

namespace JournalFile {
namespace {
void appendString(QByteArray& out, const std::string& s)
{
    out += '"';
    // Unsigned matters: where char is signed, the bytes of "é" would be negative, pass the test
    // for c < 0x20 and be written as escapes.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                // The escape takes six characters and the closing NUL, which fits in eight.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void appendNumber(QByteArray& out, double d)
{
    // JSON has no infinity or NaN; such a date can only come from a broken clock.
    if (!std::isfinite(d)) d = 0;
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double and pays no heed to the
    // locale, so the decimal sign is a point everywhere.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, int(r.ptr - buf));
}

// Reads "<device>:<inode>". The outputs may already be written when this returns false: "5:0"
// leaves device at 5. The caller has to clear both on failure.
bool parseIdentity(const QString& text, std::uint64_t& device, std::uint64_t& inode)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) return false;
    // Digits only: Qt's number reader lets a NUL end the text early.
    for (const QString& part : parts) {
        if (part.isEmpty() ||
            std::any_of(part.begin(), part.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
            return false;
    }
    bool ok1 = false, ok2 = false;
    // Digits alone can still be too large for 64 bits; ok1 and ok2 catch that.
    device = parts[0].toULongLong(&ok1);
    inode = parts[1].toULongLong(&ok2);
    // Inode 0 is no file: it is what an entry without an identity holds.
    return ok1 && ok2 && inode != 0;
}
} // namespace

QByteArray encode(const std::vector<JournalEntry>& entries)
{
    QByteArray out;
    // About 200 bytes an entry is only a guess to save reallocations; longer paths just make the
    // array grow.
    out.reserve(int(entries.size()) * 200 + 2);
    out += '[';
    bool first = true;
    for (const auto& e : entries) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":\"";
        // Without braces the id is 36 characters long, the length decode insists on.
        out += e.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
        out += "\",\"date\":";
        appendNumber(out, e.date);
        out += ",\"kind\":\"";
        out += JournalEntry::rawValue(e.kind).toLatin1();
        out += "\",\"from\":";
        appendString(out, e.from);
        out += ",\"to\":";
        appendString(out, e.to);
        out += ",\"isFolder\":";
        out += e.isFolder ? "true" : "false";
        out += ",\"undone\":";
        out += e.undone ? "true" : "false";
        // Inode 0 means no known identity, so the key is left out and decode keeps both fields at
        // 0.
        if (e.inode != 0) {
            out += ",\"identity\":\"";
            out += QByteArray::number(qulonglong(e.device)) + ':' + QByteArray::number(qulonglong(e.inode));
            out += '"';
        }
        out += '}';
    }
    out += ']';
    return out;
}

// An empty array is a valid journal and gives an empty list, while empty bytes don't parse and
// give nothing. Callers can tell "no entries" from "not readable" that way.
std::optional<std::vector<JournalEntry>> decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    const QJsonArray array = doc.array();
    std::vector<JournalEntry> entries;
    entries.reserve(size_t(array.size()));
    for (const QJsonValue& v : array) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        // A missing key yields an undefined value, which fails the type tests below just as a
        // wrong type does.
        const QJsonValue id = o.value(QLatin1String("id")), date = o.value(QLatin1String("date")),
                         kind = o.value(QLatin1String("kind")), from = o.value(QLatin1String("from")),
                         to = o.value(QLatin1String("to")), isFolder = o.value(QLatin1String("isFolder")),
                         undone = o.value(QLatin1String("undone"));
        if (!id.isString() || !date.isDouble() || !kind.isString() || !from.isString() || !to.isString() ||
            !isFolder.isBool() || !undone.isBool())
            return std::nullopt;
        const QString idText = id.toString();
        JournalEntry e;
        e.id = QUuid::fromString(idText);
        // QUuid also reads the braced form, which is 38 characters; the length test keeps to the
        // form encode writes.
        if (idText.size() != 36 || e.id.isNull()) return std::nullopt;
        const auto k = JournalEntry::kindFromRawValue(kind.toString());
        if (!k) return std::nullopt;
        e.date = date.toDouble();
        if (!std::isfinite(e.date)) return std::nullopt;
        e.kind = *k;
        e.from = from.toString().toStdString();
        e.to = to.toString().toStdString();
        e.isFolder = isFolder.toBool();
        e.undone = undone.toBool();
        // An identity that doesn't read counts as unknown; the rest of the entry still holds.
        const QJsonValue identity = o.value(QLatin1String("identity"));
        // Without an identity string nothing is parsed and the fields keep their default 0. The
        // reset is for a failed parse, which may have filled one of them.
        if (identity.isString() && !parseIdentity(identity.toString(), e.device, e.inode))
            e.device = e.inode = 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace JournalFile
