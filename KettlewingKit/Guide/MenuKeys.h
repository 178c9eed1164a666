#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// One menu item that shows a keyboard shortcut.
struct MenuShortcut {
    // The menu-bar menu that holds the item (also for items of its submenus).
    QString menu;
    QString title;
    // As MenuKeys::keys writes it.
    QString keys;

    // "File|Save|⌃S": the item's identity in lists.
    QString id() const { return menu + QLatin1Char('|') + title + QLatin1Char('|') + keys; }
    friend bool operator==(const MenuShortcut&, const MenuShortcut&) = default;
};

// A menu-bar menu's title and its shortcuts in the order they were read; never empty.
using MenuGroup = std::pair<QString, QList<MenuShortcut>>;

// A shortcut as the rules below take it: the key's character, else its key code (the stored
// virtual key numbering), and the modifier mask.
struct MenuKey {
    std::optional<QString> character;
    std::optional<int> virtualKey;
    int modifiers = 0;
    friend bool operator==(const MenuKey&, const MenuKey&) = default;
};

// How a menu item's shortcut is written, and shortcuts grouped by menu.
namespace MenuKeys {

// Modifier mask bits. Command is the odd one out: it is part of the shortcut unless its bit
// is set.
inline constexpr int shiftBit = 1;
inline constexpr int optionBit = 2;
inline constexpr int controlBit = 4;
inline constexpr int noCommandBit = 8;

// ⌃⌥⇧⌘ for the mask, always in that order; may be empty.
QString modifiers(int mask);
// The text shown for keys without a printable character (Return, arrows, F1–F12…), by key code.
std::optional<QString> glyph(int virtualKey);
// The whole shortcut ("⌃⇧T", "⌥Space", "F3"), or none when the item shows none that can be
// written. A usable character wins over the key code.
std::optional<QString> keys(const std::optional<QString>& character, std::optional<int> virtualKey, int mask);
inline std::optional<QString> keys(const MenuKey& key)
{
    return keys(key.character, key.virtualKey, key.modifiers);
}
// One group per menu-bar title (left to right) that has items; empty titles and "Apple" are
// never groups; items of other menus are left out.
QList<MenuGroup> group(const QList<MenuShortcut>& items, const QStringList& order);

// A toolkit's key binding text as the accessibility bus hands it over: Qt's "Ctrl+Shift+T",
// GTK's "<Control><Shift>t", either possibly after a mnemonic and separated by ";" (GTK:
// "mnemonic;sequence;accelerator"). Control is ⌃, Alt ⌥, Shift ⇧, Super (or Meta) ⌘. None when
// the text holds no shortcut, or one of several keys in a row.
std::optional<MenuKey> fromBinding(const QString& binding);

} // namespace MenuKeys
