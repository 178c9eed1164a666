/*
 * Keeps a list of copied texts without duplicates and within a limit, and turns it into JSON and
 * back. Writing goes entry by entry into one byte array. Reading is a byte-level walk that cuts
 * each entry out of the list, decodes it alone, and leaves "{}" in its place in a small skeleton
 * of the file. finish() then parses that skeleton and compares counts to decide whether the whole
 * was one history. If it wasn't, the entries decoded so far remain in the reader for salvage, so
 * finish() has to come before takeSalvaged().
 */
#include "KettlewingKit/Paste/ClipHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// True for an empty text as well, since all_of holds over an empty range.
bool isClipBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Tab and the space separators, not line breaks.
bool isClipWhiteSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimWhiteSpace(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isClipWhiteSpace(text.at(start)))
        ++start;
    while (end > start && isClipWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Composed form makes equivalent spellings compare equal: "e" followed by U+0301 becomes the
// single U+00E9. It serves for comparison; the entry keeps its text as copied.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// `ok` is only ever lowered here, so a caller can read several keys and test it once. A missing
// key and a null both mean absent and leave it alone; any other type that isn't a string lowers
// it.
std::optional<QString> optionalText(const QJsonObject& o, const QString& key, bool& ok)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) ok = false;
    return v.toString();
}

std::optional<ClipHistory::Item> decodeItem(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("id")), text = o.value(QStringLiteral("text")),
                     copied = o.value(QStringLiteral("copied")), pinned = o.value(QStringLiteral("pinned"));
    if (!id.isString() || !text.isString() || !copied.isDouble() || !pinned.isBool()) return std::nullopt;
    // The standard form only: 36 characters, no braces.
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    if (idText.size() != 36 || uuid.isNull()) return std::nullopt;
    const double when = copied.toDouble();
    if (!std::isfinite(when)) return std::nullopt;
    bool ok = true;
    ClipHistory::Item item;
    item.id = uuid;
    item.text = text.toString();
    item.html = optionalText(o, QStringLiteral("html"), ok);
    item.app = optionalText(o, QStringLiteral("app"), ok);
    item.copied = when;
    item.pinned = pinned.toBool();
    // The same size rule as for a new copy applies to what is read back. An oversized entry is
    // refused, while an overlong application name is merely cut on the next line.
    if (!ok || !ClipHistory::fits(item.text, item.html)) return std::nullopt;
    if (item.app) item.app = ClipHistory::appName(*item.app);
    return item;
}

} // namespace

ClipHistory::Item ClipHistory::Item::make(QString text, std::optional<QString> html,
                                          std::optional<QString> app, double copied)
{
    Item item;
    item.id = QUuid::createUuid();
    item.text = std::move(text);
    item.html = std::move(html);
    item.app = std::move(app);
    item.copied = copied;
    return item;
}

void ClipHistory::add(Item item)
{
    if (isClipBlank(item.text)) return;
    const QString key = canonical(item.text);
    // Three states: empty until a duplicate turns up, then that duplicate's pin. A plain bool
    // couldn't tell "none found" from "found, unpinned", and a later pinned duplicate would
    // override the first.
    std::optional<bool> pin;
    std::vector<Item> kept;
    kept.reserve(items.size() + 1);
    // The new item leaves `item` here, so its key has to be computed before this; from now on its
    // text is read through kept.front().
    kept.push_back(std::move(item));
    for (Item& old : items) {
        // Most texts are already composed, and unequal lengths rarely compose to equal ones:
        // the plain comparison decides first.
        const bool same = old.text == kept.front().text || canonical(old.text) == key;
        if (same) {
            if (!pin) pin = old.pinned;
            continue;
        }
        kept.push_back(std::move(old));
    }
    kept.front().pinned = pin.value_or(false);
    items = std::move(kept);

    while (qsizetype(items.size()) > limit) {
        // Searching from the back finds the oldest unpinned entry. That can be the one just added:
        // with a limit of 2 and two pinned entries, a new unpinned copy is the only candidate and
        // goes at once.
        auto oldest = std::find_if(items.rbegin(), items.rend(), [](const Item& i) { return !i.pinned; });
        if (oldest == items.rend()) break;
        // A reverse iterator's base() points one past its element, so stepping once more first
        // gives the forward iterator to the element itself.
        items.erase(std::next(oldest).base());
    }
}

std::vector<ClipHistory::Item> ClipHistory::search(const QString& query) const
{
    const QString q = trimWhiteSpace(query);
    std::vector<Item> out;
    // Two passes over the same list put pinned entries first while keeping storage order within
    // each group, without sorting.
    for (bool pinnedPass : {true, false})
        for (const Item& item : items)
            if (item.pinned == pinnedPass && (q.isEmpty() || item.text.contains(q, Qt::CaseInsensitive)))
                out.push_back(item);
    return out;
}

bool ClipHistory::fits(const QString& text, const std::optional<QString>& html)
{
    // The unit count is only a lower bound on the bytes. 400,000 euro signs pass this test but
    // take 1,200,000 bytes in UTF-8, over the 1,048,576 allowed, and fail the exact one below.
    const qsizetype units = text.size() + (html ? html->size() : 0);
    // A UTF-16 unit is at least one UTF-8 byte, so a long text fails without converting it.
    if (units > maxItemBytes) return false;
    qsizetype bytes = text.toUtf8().size();
    if (html) bytes += html->toUtf8().size();
    return bytes <= maxItemBytes;
}

QString ClipHistory::appName(const QString& name)
{
    if (name.size() <= maxAppLength) return name;
    qsizetype n = maxAppLength;
    // If the last unit kept is the first half of a surrogate pair, the cut would split the pair,
    // so that unit goes too and 255 remain.
    if (name.at(n - 1).isHighSurrogate()) --n;
    return name.left(n);
}

QByteArray ClipHistoryFile::encode(const ClipHistory& history)
{
    // The outer object is assembled by hand, so its punctuation must stay valid JSON; only the
    // entries go through the JSON writer, which does the escaping.
    QByteArray out("{\"items\":[");
    bool first = true;
    for (const ClipHistory::Item& item : history.items) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("text"), item.text);
        if (item.html) o.insert(QStringLiteral("html"), *item.html);
        if (item.app) o.insert(QStringLiteral("app"), *item.app);
        o.insert(QStringLiteral("copied"), item.copied);
        o.insert(QStringLiteral("pinned"), item.pinned);
        if (!first) out += ',';
        first = false;
        out += QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    out += "],\"limit\":";
    out += QByteArray::number(history.limit);
    out += '}';
    return out;
}

// A small state machine over JSON bytes. Its state lives in the fields, not in local variables, so
// a piece may end anywhere, even between a backslash and the character it escapes. Damage is
// recorded without stopping the walk, which lets later entries still be salvaged; only a closing
// bracket with no opener ends it.
struct ClipHistoryFile::Reader::State {
    // What stands around the list in a file the app wrote is a few bytes per entry.
    static constexpr qsizetype maxOutside = 64 * 1024;

    // The walk over the structure: only the root's keys and the objects of its "items" list
    // matter, every other value is passed over.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // True where the next string at depth 1 is a key: after the root's "{" and after each comma
    // there. It is cleared once the key closes, so a string value isn't mistaken for one.
    bool expectKey = false;
    bool readingKey = false;
    bool inItems = false;
    bool inItem = false;
    // The entry being read grew larger than any the app writes: the rest of it is passed over.
    bool skipping = false;
    // The root's last key, as written (the start of it, enough to tell "items").
    QByteArray key;
    // Raw bytes of the current entry, both braces included, ready to be parsed alone.
    QByteArray item;
    // The bytes outside the entries, each entry as "{}": read as JSON at the end, they tell
    // whether the whole was one history.
    QByteArray outside;
    // Counts every object closed in the list, also those skipped or undecodable, so finish() can
    // compare it with the entries that were kept.
    qsizetype itemsMet = 0;
    // Something was met that a whole history never holds: an entry that doesn't read, one too
    // large, too many of them, too much around them, or bytes after the end.
    bool damaged = false;
    bool ended = false;
    std::vector<ClipHistory::Item> items;

    bool keyIsItems() const
    {
        if (!key.contains('\\')) return key == "items";
        const QJsonDocument k = QJsonDocument::fromJson("[\"" + key + "\"]");
        return k.isArray() && k.array().at(0).toString() == QLatin1String("items");
    }

    void keepOutside(const char* p, qsizetype n)
    {
        if (outside.size() + n > maxOutside) {
            damaged = true;
            return;
        }
        outside.append(p, n);
    }

    void keepInItem(const char* p, qsizetype n)
    {
        if (skipping) return;
        if (std::uintmax_t(item.size() + n) > maxItemFileBytes) {
            damaged = true;
            // The rest of the entry is dropped, but the walk still tracks strings and depth, so it
            // finds the entry's end and can read the next one.
            skipping = true;
            item.clear();
            return;
        }
        item.append(p, n);
    }

    // Bytes of the current string, or of the structure, go where they belong.
    void keep(const char* p, qsizetype n)
    {
        if (inItem)
            keepInItem(p, n);
        else
            keepOutside(p, n);
        // Checking the size before appending at most 256 bytes keeps the buffer under 512, however
        // long the key is.
        if (readingKey && key.size() < 256) key.append(p, std::min<qsizetype>(n, 256));
    }

    void endItem()
    {
        inItem = false;
        ++itemsMet;
        // The placeholder goes in even for an entry that was skipped or won't decode; otherwise
        // the commas around it would leave the skeleton malformed.
        keepOutside("{}", 2);
        if (skipping) return;
        const QJsonDocument one = QJsonDocument::fromJson(item);
        item.clear();
        auto read = one.isObject() ? decodeItem(one.object()) : std::nullopt;
        if (!read || qsizetype(items.size()) >= ClipHistory::maxLimit) {
            damaged = true;
            return;
        }
        items.push_back(std::move(*read));
    }

    void feed(const char* p, const char* const end)
    {
        while (p != end && !ended) {
            if (inString) {
                // The run up to the next quote or backslash at once: most of a file is text.
                const char* stop = p;
                // Neither byte sought can occur inside a multi-byte UTF-8 character, so the scan
                // may go byte by byte. After a backslash it is skipped, and the next byte is taken
                // alone, so an escaped quote doesn't end the string.
                if (!escaped)
                    while (stop != end && *stop != '"' && *stop != '\\')
                        ++stop;
                if (stop != p) {
                    keep(p, stop - p);
                    p = stop;
                    continue;
                }
                const char c = *p;
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else {
                    inString = false;
                    if (readingKey) {
                        // Cleared before keep(), so the closing quote reaches the skeleton but not
                        // `key`. The opening quote is handled the same way below, being kept
                        // before `readingKey` is set.
                        readingKey = false;
                        expectKey = false;
                        keep(p, 1);
                        ++p;
                        continue;
                    }
                }
                keep(p, 1);
                ++p;
                continue;
            }
            const char c = *p;
            switch (c) {
            case '"':
                inString = true;
                if (depth == 1 && expectKey) {
                    keep(p, 1);
                    key.clear();
                    readingKey = true;
                    ++p;
                    continue;
                }
                break;
            case '{':
            case '[':
                ++depth;
                if (depth == 1) expectKey = c == '{';
                if (depth == 2 && c == '[') inItems = keyIsItems();
                // Only objects directly in the list become entries. Any other element stays in the
                // skeleton, where finish() rejects it. Setting `inItem` before the keep() at the
                // end of the loop sends this brace to the entry.
                if (depth == 3 && inItems && c == '{') {
                    inItem = true;
                    skipping = false;
                    item.clear();
                }
                break;
            case '}':
            case ']':
                if (depth == 3 && inItem && c == '}') {
                    // The brace must be stored before endItem() parses the entry. The `continue`
                    // then bypasses the shared keep(), which would write the brace a second time,
                    // into the skeleton.
                    keep(p, 1);
                    endItem();
                    --depth;
                    ++p;
                    continue;
                }
                if (depth == 2) inItems = false;
                --depth;
                if (depth < 0) {
                    damaged = true;
                    ended = true;
                    continue;
                }
                break;
            case ',':
                if (depth == 1) expectKey = true;
                break;
            default:
                break;
            }
            keep(p, 1);
            ++p;
        }
    }
};

ClipHistoryFile::Reader::Reader() : d(std::make_unique<State>()) {}
ClipHistoryFile::Reader::~Reader() = default;

void ClipHistoryFile::Reader::feed(std::string_view bytes)
{
    d->feed(bytes.data(), bytes.data() + bytes.size());
}

std::optional<ClipHistory> ClipHistoryFile::Reader::finish()
{
    // An open string, bracket or entry means the bytes stopped early. Each failing return leaves
    // the entries in place for salvaged() and takeSalvaged().
    if (d->damaged || d->inString || d->depth != 0 || d->inItem) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(d->outside, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue items = root.value(QStringLiteral("items")), limit = root.value(QStringLiteral("limit"));
    if (!items.isArray() || !limit.isDouble()) return std::nullopt;
    // Every element of the list was an entry, and every entry met was one of the list.
    const QJsonArray list = items.toArray();
    // This also catches a repeated "items" key: lists of 2 and 3 entries add up to 5 met, but the
    // parsed object holds only one of the lists.
    if (list.size() != d->itemsMet || qsizetype(d->items.size()) != d->itemsMet) return std::nullopt;
    for (const QJsonValue& element : list)
        if (!element.isObject()) return std::nullopt;
    const double l = limit.toDouble();
    // The limit has to be a whole number that fits an int, or the conversion below would be
    // undefined or lose its fraction.
    if (l != std::floor(l) || l < std::numeric_limits<int>::min() || l > std::numeric_limits<int>::max())
        return std::nullopt;
    ClipHistory history{int(l)};
    history.items = std::move(d->items);
    // A moved-from vector has unspecified contents; clearing it makes salvaged() definitely empty
    // after success.
    d->items.clear();
    return history;
}

const std::vector<ClipHistory::Item>& ClipHistoryFile::Reader::salvaged() const
{
    return d->items;
}

std::vector<ClipHistory::Item> ClipHistoryFile::Reader::takeSalvaged()
{
    return std::move(d->items);
}

std::optional<ClipHistory> ClipHistoryFile::decode(const QByteArray& bytes)
{
    Reader reader;
    reader.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    return reader.finish();
}

std::vector<ClipHistory::Item> ClipHistoryFile::salvage(const QByteArray& bytes)
{
    Reader reader;
    reader.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    // A whole file gives up its entries through the history; otherwise finish() left them in the
    // reader.
    if (auto whole = reader.finish()) return std::move(whole->items);
    return reader.takeSalvaged();
}
