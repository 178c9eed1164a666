#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The desktop entries (".desktop" files) of the installed applications, read from the
// "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS; an earlier folder wins.
class DesktopEntries {
public:
    struct Entry {
        QString id;   // "org.gnome.Terminal"; a sub-folder joins with '-' ("kde4-konsole")
        QString name; // Name, localised for `localeName` where the entry has it
        QString startupWMClass;
        QString file;
    };

    // Reads every entry below the given data folders (each holding "applications").
    static DesktopEntries load(const QStringList& dataFolders, const QString& localeName);
    // The data folders the freedesktop rules name, from the environment.
    static QStringList standardDataFolders();

    // The id of the entry a file path names: the path below its "applications" folder with '/'
    // turned into '-', without ".desktop"; a path outside such a folder gives its file name.
    static QString idOfFile(const QString& path);
    // Reads one entry file; nothing when it holds no "[Desktop Entry]" group.
    static std::optional<Entry> read(const QString& file, const QString& localeName);

    const Entry* byID(const QString& id) const;
    // The entry that says it owns windows of this class, else one whose id matches it
    // regardless of letter case.
    const Entry* byWindowClass(const QString& windowClass) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QHash<QString, Entry> m_entries;
};
