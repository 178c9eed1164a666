/*
 * Turns a symbolic-hot-key dictionary into a flat list of records and supplies names for their
 * identifiers. Each dictionary entry is checked for shape and range before its numbers are used,
 * and the built-in defaults are then appended for identifiers the dictionary lacks. The resulting
 * list has the form that Shortcut::systemConflict() searches.
 */
#include "KettlewingKit/Core/SystemShortcut.h"

#include "KettlewingKit/Core/Wording.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <map>

namespace {
// An integral JSON number that fits in 64 bits signed.
std::optional<qint64> shortcutInteger(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The limit is 2 to the power 53, up to which a double holds every integer exactly; it also
    // keeps the cast within range.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return static_cast<qint64>(d);
}

// Only true or the number 1 counts as enabled; 2, the text "1" and a missing member all count as
// disabled.
bool isEnabled(const QJsonValue& v)
{
    if (v.isBool()) return v.toBool();
    const auto n = shortcutInteger(v);
    return n && *n == 1;
}
} // namespace

std::vector<SystemShortcut> SystemShortcut::fromSymbolicHotKeys(const QJsonObject& dictionary)
{
    std::vector<SystemShortcut> out;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        // Starts disabled with zeros and is filled in only once every check has passed, so a bad
        // entry never carries half its values.
        SystemShortcut record{it.key(), false, 0, 0, {}};
        const QJsonObject entry = it.value().toObject();
        // toObject() gives an empty object for any other type, so this chain can run before the
        // shape is checked.
        const QJsonValue params = entry.value("value").toObject().value("parameters");
        if (it.value().isObject() && entry.value("value").isObject() && params.isArray()) {
            const QJsonArray a = params.toArray();
            // Three are needed because positions 1 and 2 are read below. Every parameter must be
            // an integer, even those not used, so one text value leaves the record disabled.
            bool allIntegers = a.size() >= 3;
            for (const auto& p : a)
                allIntegers = allIntegers && shortcutInteger(p).has_value();
            if (allIntegers) {
                const qint64 key = *shortcutInteger(a.at(1));
                const qint64 flags = *shortcutInteger(a.at(2));
                // Checked before the casts, which would wrap: 4294967296 would become key code 0,
                // a real key.
                if (key >= 0 && key <= 0xFFFFFFFFLL && flags >= 0) {
                    record.keyCode = static_cast<quint32>(key);
                    record.flags = static_cast<quint64>(flags);
                    record.enabled = isEnabled(entry.value("enabled"));
                }
            }
        }
        out.push_back(record);
    }
    for (const auto& d : defaults()) {
        // Only the identifier is compared, so a disabled or misshapen "64" still keeps the enabled
        // default out.
        const bool present =
            std::any_of(out.begin(), out.end(), [&](const SystemShortcut& e) { return e.id == d.id; });
        if (!present) out.push_back(d);
    }
    return out;
}

const std::vector<SystemShortcut>& SystemShortcut::defaults()
{
    // 0x180000 is option 0x80000 plus command 0x100000.
    static const std::vector<SystemShortcut> d{
        {"64", true, 49, 0x100000, {}},
        {"65", true, 49, 0x180000, {}},
    };
    return d;
}

QString SystemShortcut::name(const QString& id)
{
    static const std::map<QString, QString> names{
        {"64", "Spotlight"},
        {"65", "Spotlight (Finder search window)"},
        {"60", "Select the previous input source"},
        {"61", "Select the next input source"},
        {"32", "Mission Control"},
        {"33", "Application windows"},
        {"36", "Show Desktop"},
        {"79", "Move left a space"},
        {"81", "Move right a space"},
        {"28", "Screenshot"},
        {"29", "Screenshot to clipboard"},
        {"30", "Screenshot of selection"},
        {"31", "Screenshot selection to clipboard"},
        {"184", "Screenshot and recording options"},
        {"162", "Show Launchpad"},
        {"163", "Notification Center"},
        {"52", "Turn Dock hiding on/off"},
        {"7", "Move focus to the menu bar"},
        {"8", "Move focus to the Dock"},
        {"98", "Show Help menu"},
        {"175", "Do Not Disturb"},
        {"190", "Quick Note"},
        {"222", "Stage Manager"},
    };
    const auto it = names.find(id);
    // The fallback passes through Wording::local just as the table's names do.
    return Wording::local(it != names.end() ? it->second : QStringLiteral("a macOS keyboard shortcut"));
}
