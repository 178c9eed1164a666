#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// One of the desktop's own keyboard shortcuts, as plain data. The identifier is the one the
// name table knows ("64" is the launcher search, "36" show desktop); a backend that reads
// another desktop's settings maps its entries to these identifiers where one exists.
struct SystemShortcut {
    QString id;
    bool enabled = false;
    quint32 keyCode = 0;
    // Key-event modifier flags: shift 0x20000, control 0x40000, option 0x80000, command
    // 0x100000; caps lock 0x10000 also takes part in the comparison.
    quint64 flags = 0;
    // What the desktop itself calls the binding, shown in place of the name table's name for
    // an identifier of the backend's own ("IceWM's window menu"); empty when it has no name.
    QString label;

    friend bool operator==(const SystemShortcut&, const SystemShortcut&) = default;

    // Reads a symbolic-hot-key dictionary: identifier → {"enabled": true or 1,
    // "value": {"parameters": [character, keyCode, flags, ...]}}. Every identifier gives one
    // record; an entry of the wrong shape is kept as a disabled record, so it still stands in
    // for its identifier and keeps the built-in default out. Such a dictionary leaves out the
    // entries still at their defaults, so those of `defaults()` it has no record of are added.
    static std::vector<SystemShortcut> fromSymbolicHotKeys(const QJsonObject& dictionary);

    // The entries a symbolic-hot-key dictionary stands for when it has no record under their
    // identifier: "64" (⌘Space) and "65" (⌥⌘Space), both enabled. Only that dictionary implies
    // them; a desktop whose settings list its own bindings binds nothing it does not list.
    static const std::vector<SystemShortcut>& defaults();

    // The name a warning shows for an identifier, in this desktop's words; "a system keyboard
    // shortcut" for one the table does not know.
    static QString name(const QString& id);
};
