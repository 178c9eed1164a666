#pragma once

#include "KettlewingKit/Core/Shortcut.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

// One key that can be remapped: its display name (never translated) and its usage number on
// the HID Keyboard/Keypad page (7). Equal only when name and usage are both equal.
struct HIDKey {
    QString name;
    quint64 usage = 0;

    quint64 id() const { return usage; }
    friend bool operator==(const HIDKey&, const HIDKey&) = default;

    // The 27 remappable keys, in the order the settings page lists them.
    static const std::vector<HIDKey>& all();
    // The first row of all() whose name equals `name` exactly, or none.
    static std::optional<HIDKey> named(const QString& name);

    // {"name": "Caps Lock", "usage": 57}
    QJsonObject toJson() const;
    // Needs "name" (string) and "usage" (unsigned integer); other keys are ignored. The stored
    // name and usage are kept as they are, not looked up in all().
    static std::optional<HIDKey> fromJson(const QJsonValue& json);
};

// One key remap: the physical key `from` acts as `to`, everywhere.
struct KeyRemap {
    HIDKey from;
    HIDKey to;

    // Two remaps of one source key share it.
    quint64 id() const { return from.usage; }
    friend bool operator==(const KeyRemap&, const KeyRemap&) = default;

    QJsonObject toJson() const;
    static std::optional<KeyRemap> fromJson(const QJsonValue& json);

    // The stored list: an array of remaps. One bad element fails the whole list.
    static QJsonArray listToJson(const std::vector<KeyRemap>& remaps);
    static std::optional<std::vector<KeyRemap>> listFromJson(const QJsonValue& json);
};

// One shortcut remap: pressing `from` delivers `to`, in every app or, with an app id, only while
// that app is in front. `appName` is kept for showing the choice while the app is not running.
struct ShortcutRemap {
    QUuid id;
    Shortcut from;
    Shortcut to;
    std::optional<QString> appBundleID;
    std::optional<QString> appName;

    friend bool operator==(const ShortcutRemap&, const ShortcutRemap&) = default;

    // {"id": "<UUID, 36 characters>", "from": {...}, "to": {...}, "appBundleID"?, "appName"?};
    // the app keys are left out when none.
    QJsonObject toJson() const;
    // Needs "id", "from" and "to"; "appBundleID" and "appName" read as none when absent.
    static std::optional<ShortcutRemap> fromJson(const QJsonValue& json);

    static QJsonArray listToJson(const std::vector<ShortcutRemap>& remaps);
    static std::optional<std::vector<ShortcutRemap>> listFromJson(const QJsonValue& json);

    // The remap that applies to a press of `keyCode` with exactly `modifiers` while `app` is in
    // front (none: no front app): a remap for that app beats one for every app wherever they
    // stand; among equals the earliest wins. Null when none applies. Runs on every key press:
    // a lookup and nothing else.
    static const ShortcutRemap* match(const std::vector<ShortcutRemap>& remaps, quint32 keyCode,
                                      quint32 modifiers, const std::optional<QString>& app);
};

// The key remap list in the text form of the HID tool's "UserKeyMapping" property, and the check
// for keys remapped twice.
namespace HIDUtil {

// The usage page of the keyboard in the upper 32 bits, the form the text carries.
inline constexpr quint64 keyboardPage = 0x700000000ULL;

// {"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":<src>,"HIDKeyboardModifierMappingDst":<dst>},...]}
// with no white space. A remap whose usage would overflow with the page added is left out.
QString json(const std::vector<KeyRemap>& remaps);

// The names of source keys met again after their first remap, once per later occurrence.
QStringList clashes(const std::vector<KeyRemap>& remaps);

} // namespace HIDUtil
