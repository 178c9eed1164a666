/*
 * Lists the keys offered for remapping, reads and writes key and shortcut remaps as JSON, finds
 * the shortcut remap for a key press, and builds the mapping text in the form macOS's hidutil
 * takes. The list functions share two templates that call each type's own toJson and fromJson.
 * Reading is all or nothing: one bad element, at whatever depth, makes the whole list come back as
 * nothing. Key remaps end up in HIDUtil::json, while shortcut remaps are looked up one press at a
 * time by match.
 */
#include "KettlewingKit/Keyboard/KeyRemap.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// JSON numbers are doubles: integers are exact only up to 2^53.
std::optional<quint64> unsignedInteger(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Turns down 1.5, -1 and anything above 2^53. The range has to be checked before the cast,
    // since converting a double that doesn't fit is undefined.
    if (!std::isfinite(d) || d < 0 || d > 9007199254740992.0 || std::floor(d) != d) return std::nullopt;
    return quint64(d);
}

// Tells a missing key from a bad one: missing gives nothing and leaves `bad` alone, while a value
// that isn't a string, null included, sets it. `bad` is never cleared here, so a caller can start
// it at false, read several keys and test it once.
std::optional<QString> optionalText(const QJsonObject& o, const char* key, bool& bad)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) {
        bad = true;
        return std::nullopt;
    }
    return v.toString();
}

// An empty array gives an empty list, which is not the same as nothing.
template <class T> std::optional<std::vector<T>> listFrom(const QJsonValue& json)
{
    if (!json.isArray()) return std::nullopt;
    std::vector<T> list;
    for (const QJsonValue& element : json.toArray()) {
        auto item = T::fromJson(element);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
    }
    return list;
}

template <class T> QJsonArray listTo(const std::vector<T>& list)
{
    QJsonArray array;
    for (const T& item : list)
        array.append(item.toJson());
    return array;
}

} // namespace

// The table is built on first use and then shared. Usages stand here without the keyboard page,
// which HIDUtil::json adds. Names are what named looks up, so rewording one stops lookups by the
// old name.
const std::vector<HIDKey>& HIDKey::all()
{
    static const std::vector<HIDKey> keys = {
        {QStringLiteral("Caps Lock"), 0x39},
        {QStringLiteral("Escape"), 0x29},
        {QStringLiteral("Tab"), 0x2B},
        {QStringLiteral("Return"), 0x28},
        {QStringLiteral("Delete"), 0x2A},
        {QStringLiteral("Forward Delete"), 0x4C},
        {QStringLiteral("Left Control"), 0xE0},
        {QStringLiteral("Left Shift"), 0xE1},
        {QStringLiteral("Left Option"), 0xE2},
        {QStringLiteral("Left Command"), 0xE3},
        {QStringLiteral("Right Control"), 0xE4},
        {QStringLiteral("Right Shift"), 0xE5},
        {QStringLiteral("Right Option"), 0xE6},
        {QStringLiteral("Right Command"), 0xE7},
        {QString::fromUtf8("Section (\u00A7 \u00B1)"), 0x64},
        {QStringLiteral("Grave (` ~)"), 0x35},
        {QStringLiteral("Home"), 0x4A},
        {QStringLiteral("End"), 0x4D},
        {QStringLiteral("Page Up"), 0x4B},
        {QStringLiteral("Page Down"), 0x4E},
        {QStringLiteral("F13"), 0x68},
        {QStringLiteral("F14"), 0x69},
        {QStringLiteral("F15"), 0x6A},
        {QStringLiteral("F16"), 0x6B},
        {QStringLiteral("F17"), 0x6C},
        {QStringLiteral("F18"), 0x6D},
        {QStringLiteral("F19"), 0x6E},
    };
    return keys;
}

std::optional<HIDKey> HIDKey::named(const QString& name)
{
    for (const HIDKey& key : all())
        if (key.name == name) return key;
    return std::nullopt;
}

QJsonObject HIDKey::toJson() const
{
    // JSON numbers are doubles, so the usage is converted openly; the table's largest, 0xE7, is
    // far below the point where that loses digits.
    return {{QStringLiteral("name"), name}, {QStringLiteral("usage"), double(usage)}};
}

std::optional<HIDKey> HIDKey::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue name = o.value(QLatin1String("name"));
    const auto usage = unsignedInteger(o.value(QLatin1String("usage")));
    if (!name.isString() || !usage) return std::nullopt;
    // The pair isn't checked against all(), so a key that isn't in the table is still read and
    // kept.
    return HIDKey{name.toString(), *usage};
}

QJsonObject KeyRemap::toJson() const
{
    return {{QStringLiteral("from"), from.toJson()}, {QStringLiteral("to"), to.toJson()}};
}

std::optional<KeyRemap> KeyRemap::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    auto from = HIDKey::fromJson(o.value(QLatin1String("from")));
    auto to = HIDKey::fromJson(o.value(QLatin1String("to")));
    if (!from || !to) return std::nullopt;
    return KeyRemap{std::move(*from), std::move(*to)};
}

QJsonArray KeyRemap::listToJson(const std::vector<KeyRemap>& remaps)
{
    return listTo(remaps);
}

std::optional<std::vector<KeyRemap>> KeyRemap::listFromJson(const QJsonValue& json)
{
    return listFrom<KeyRemap>(json);
}

QJsonObject ShortcutRemap::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                  {QStringLiteral("from"), from.toJson()},
                  {QStringLiteral("to"), to.toJson()}};
    // An unset value is left out rather than written as null, which optionalText would refuse when
    // reading it back.
    if (appBundleID) o.insert(QStringLiteral("appBundleID"), *appBundleID);
    if (appName) o.insert(QStringLiteral("appName"), *appName);
    return o;
}

std::optional<ShortcutRemap> ShortcutRemap::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue idText = o.value(QLatin1String("id"));
    if (!idText.isString() || idText.toString().size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(idText.toString());
    // fromString returns the null id both for text it can't read and for the all-zero id written
    // out in full. Comparing the text lets the second through.
    if (id.isNull() && idText.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    const auto from = Shortcut::fromJson(o.value(QLatin1String("from")));
    const auto to = Shortcut::fromJson(o.value(QLatin1String("to")));
    if (!from || !to) return std::nullopt;
    bool bad = false;
    auto app = optionalText(o, "appBundleID", bad);
    auto name = optionalText(o, "appName", bad);
    // Checked once for both names, as either call may have set it.
    if (bad) return std::nullopt;
    return ShortcutRemap{id, *from, *to, std::move(app), std::move(name)};
}

QJsonArray ShortcutRemap::listToJson(const std::vector<ShortcutRemap>& remaps)
{
    return listTo(remaps);
}

std::optional<std::vector<ShortcutRemap>> ShortcutRemap::listFromJson(const QJsonValue& json)
{
    return listFrom<ShortcutRemap>(json);
}

// A remap for the app in front of the caller beats a general one wherever it stands in the list;
// among equals the first wins. Modifiers must be equal, so one extra modifier means no match. The
// result points into `remaps` and holds only while that vector is unchanged; it is null when
// nothing fits.
const ShortcutRemap* ShortcutRemap::match(const std::vector<ShortcutRemap>& remaps, quint32 keyCode,
                                          quint32 modifiers, const std::optional<QString>& app)
{
    const ShortcutRemap* everyApp = nullptr;
    for (const ShortcutRemap& r : remaps) {
        if (r.from.keyCode != keyCode || r.from.modifiers != modifiers) continue;
        if (r.appBundleID) {
            // Without an app, remaps bound to one can't match and only general ones remain.
            if (app && *r.appBundleID == *app) return &r;
        } else if (!everyApp) {
            // Remembered, not returned, because a remap for this app may still follow.
            everyApp = &r;
        }
    }
    return everyApp;
}

QString HIDUtil::json(const std::vector<KeyRemap>& remaps)
{
    // The largest usage the page can be added to without wrapping round 64 bits. A remap with
    // either side above it is left out of the text.
    constexpr quint64 room = std::numeric_limits<quint64>::max() - keyboardPage;
    QString text = QStringLiteral("{\"UserKeyMapping\":[");
    // A flag rather than the position in the list, because skipped remaps must not leave a stray
    // comma.
    bool first = true;
    for (const KeyRemap& r : remaps) {
        if (r.from.usage > room || r.to.usage > room) continue;
        if (!first) text += QLatin1Char(',');
        first = false;
        text += QStringLiteral("{\"HIDKeyboardModifierMappingSrc\":");
        // Written as whole decimal digits, since JSON has no hexadecimal numbers.
        text += QString::number(r.from.usage + keyboardPage);
        text += QStringLiteral(",\"HIDKeyboardModifierMappingDst\":");
        text += QString::number(r.to.usage + keyboardPage);
        text += QLatin1Char('}');
    }
    // With no remaps the text holds an empty array, which hidutil takes as clearing the mapping.
    text += QStringLiteral("]}");
    return text;
}

// Names each source key that an earlier remap already uses, judged by usage and not by name. Two
// remaps from Caps Lock give its name once, three give it twice. Targets aren't compared, so two
// keys may share one.
QStringList HIDUtil::clashes(const std::vector<KeyRemap>& remaps)
{
    std::set<quint64> seen;
    QStringList names;
    for (const KeyRemap& r : remaps)
        if (!seen.insert(r.from.usage).second) names << r.from.name;
    return names;
}
