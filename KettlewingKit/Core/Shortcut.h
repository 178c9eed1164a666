#pragma once

#include "KettlewingKit/Core/SystemShortcut.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// A keyboard shortcut: a virtual key code (0 is the A key, 49 Space, 122 F1) and the held
// modifiers as the Carbon mask below. This is the form stored in preferences and handed to the
// hot-key service; the platform maps it to its own key codes at the edge.
struct Shortcut {
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
    // By key code, then modifiers: lets a shortcut key an ordered map.
    friend auto operator<=>(const Shortcut&, const Shortcut&) = default;

    // The glyphs of the known modifier bits in the order ⌃⌥⇧⌘, then the key name, no separator
    // ("⌃⌥⌘C"). Other modifier bits are ignored. Uses the layout installed with setKeyLayout().
    QString display() const;

    // The key's character on the current keyboard layout without modifiers, or empty text when
    // the layout does not give one.
    using KeyLayoutFunction = std::function<QString(quint32 keyCode)>;
    // Installs the process-wide source of layout characters (main thread). Until one is
    // installed, keys without a built-in name are shown as "#<code>".
    static void setKeyLayout(KeyLayoutFunction layout);

    // The name of one key, first match wins: the named keys, the function keys, the layout's
    // character in upper case, else "#" and the decimal code.
    static QString keyName(quint32 keyCode);
    static QString keyName(quint32 keyCode, const KeyLayoutFunction& layout);

    // Named keys that every layout shows the same way (Space, arrows, ↩, ⌫, ⎋, ...).
    static const std::map<quint32, QString>& namedKeys();
    // The twenty function keys F1-F20 by key code; these may be recorded without a modifier.
    static const std::map<quint32, QString>& functionKeys();

    // Key-event modifier flags (shift 0x20000, control 0x40000, option 0x80000, command
    // 0x100000) to the Carbon mask; every other flag bit, caps lock included, is dropped.
    static quint32 carbonModifiers(quint64 eventFlags);
    // The Carbon mask back to key-event flags.
    static quint64 eventFlags(quint32 carbonModifiers);

    // {"keyCode": 8, "modifiers": 6400}
    QJsonObject toJson() const;
    // Needs both keys, each an unsigned 32-bit integer; other keys are ignored. None otherwise.
    static std::optional<Shortcut> fromJson(const QJsonValue& json);

    // The name of the desktop's own enabled shortcut that uses the same keys, or none.
    // Reads the source installed with setSystemShortcuts() afresh on every call.
    std::optional<QString> systemConflict() const;
    // The same against a given list: the name of its first enabled entry with the same keys.
    std::optional<QString> systemConflict(const std::vector<SystemShortcut>& list) const;

    using SystemShortcutsFunction = std::function<std::vector<SystemShortcut>()>;
    // Installs the process-wide source of the desktop's shortcuts (main thread). Until one is
    // installed the desktop binds nothing, and nothing conflicts.
    static void setSystemShortcuts(SystemShortcutsFunction source);
};

size_t qHash(const Shortcut& shortcut, size_t seed = 0) noexcept;

class QDebug;
QDebug operator<<(QDebug debug, const Shortcut& shortcut);

template <> struct std::hash<Shortcut> {
    size_t operator()(const Shortcut& s) const noexcept { return qHash(s); }
};
