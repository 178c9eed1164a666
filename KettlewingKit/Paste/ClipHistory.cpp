#include "KettlewingKit/Paste/ClipHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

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
    if (!ok) return std::nullopt;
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
    std::optional<bool> pin;
    std::vector<Item> kept;
    kept.reserve(items.size() + 1);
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
        auto oldest = std::find_if(items.rbegin(), items.rend(), [](const Item& i) { return !i.pinned; });
        if (oldest == items.rend()) break;
        items.erase(std::next(oldest).base());
    }
}

std::vector<ClipHistory::Item> ClipHistory::search(const QString& query) const
{
    const QString q = trimWhiteSpace(query);
    std::vector<Item> out;
    for (bool pinnedPass : {true, false})
        for (const Item& item : items)
            if (item.pinned == pinnedPass && (q.isEmpty() || item.text.contains(q, Qt::CaseInsensitive)))
                out.push_back(item);
    return out;
}

bool ClipHistory::fits(const QString& text, const std::optional<QString>& html)
{
    const qsizetype units = text.size() + (html ? html->size() : 0);
    // A UTF-16 unit is at least one UTF-8 byte, so a long text fails without converting it.
    if (units > maxItemBytes) return false;
    qsizetype bytes = text.toUtf8().size();
    if (html) bytes += html->toUtf8().size();
    return bytes <= maxItemBytes;
}

QByteArray ClipHistoryFile::encode(const ClipHistory& history)
{
    QJsonArray items;
    for (const ClipHistory::Item& item : history.items) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("text"), item.text);
        if (item.html) o.insert(QStringLiteral("html"), *item.html);
        if (item.app) o.insert(QStringLiteral("app"), *item.app);
        o.insert(QStringLiteral("copied"), item.copied);
        o.insert(QStringLiteral("pinned"), item.pinned);
        items.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("items"), items);
    root.insert(QStringLiteral("limit"), history.limit);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ClipHistory> ClipHistoryFile::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue items = root.value(QStringLiteral("items")), limit = root.value(QStringLiteral("limit"));
    if (!items.isArray() || !limit.isDouble()) return std::nullopt;
    const double l = limit.toDouble();
    if (l != std::floor(l) || l < std::numeric_limits<int>::min() || l > std::numeric_limits<int>::max())
        return std::nullopt;
    ClipHistory history{int(l)};
    for (const QJsonValue& value : items.toArray()) {
        auto item = decodeItem(value);
        if (!item) return std::nullopt;
        history.items.push_back(std::move(*item));
    }
    return history;
}

std::vector<ClipHistory::Item> ClipHistoryFile::salvage(const QByteArray& bytes)
{
    std::vector<ClipHistory::Item> out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!doc.isObject()) return out;
        for (const QJsonValue& value : doc.object().value(QStringLiteral("items")).toArray())
            if (auto item = decodeItem(value)) out.push_back(std::move(*item));
        return out;
    }
    // Not JSON as a whole (cut short, a stray byte): walk the structure for the objects that stand
    // complete in the root's "items" array and read each on its own.
    int depth = 0;
    bool inString = false, escaped = false, expectKey = false, inItems = false;
    qsizetype stringStart = 0, itemStart = -1;
    QByteArray key;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 1 && expectKey) {
                    key = bytes.mid(stringStart, i - stringStart);
                    expectKey = false;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringStart = i + 1;
            break;
        case '{':
        case '[':
            ++depth;
            if (depth == 1) expectKey = c == '{';
            if (depth == 2 && c == '[' && key == "items") inItems = true;
            if (depth == 3 && inItems && c == '{') itemStart = i;
            break;
        case '}':
        case ']':
            if (depth == 3 && inItems && c == '}' && itemStart >= 0) {
                const QJsonDocument one = QJsonDocument::fromJson(bytes.mid(itemStart, i + 1 - itemStart));
                if (auto item = decodeItem(one.object())) out.push_back(std::move(*item));
                itemStart = -1;
            }
            if (depth == 2) inItems = false;
            --depth;
            break;
        case ',':
            if (depth == 1) expectKey = true;
            break;
        default:
            break;
        }
        if (depth < 0) break;
    }
    return out;
}
