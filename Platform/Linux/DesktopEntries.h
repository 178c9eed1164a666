#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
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
        // Whether the menus leave it out (NoDisplay), and whether it was deleted (Hidden).
        bool noDisplay = false;
        bool hidden = false;
        // The desktops it is only for, and those it is not for (OnlyShowIn, NotShowIn).
        QStringList onlyShowIn;
        QStringList notShowIn;
        // The program that must be there for the entry to count (TryExec).
        QString tryExec;
        // "Application", "Link" or "Directory".
        QString type;
        // The icon's theme name or file (Icon).
        QString icon;
        // The program the entry starts: Exec's first word, unquoted, after any "env VAR=…".
        QString program;
    };

    // Whether the menus of the given desktops ($XDG_CURRENT_DESKTOP, split at ':') list the
    // entry: an application, not hidden or left out, for one of these desktops, its TryExec
    // program present.
    static bool listed(const Entry& entry, const QStringList& currentDesktops);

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
    // The entry of the application a running process is: one whose program is the process's
    // executable (`executable`, its full path) or, failing that, has the process's name
    // (`processName`, at most 15 bytes as the kernel keeps it), else one whose StartupWMClass
    // or id is that name regardless of letter case. Hidden entries, and entries that start a
    // shell, an interpreter or a sandbox (whose program says nothing of the app), never match.
    // Given the class of the process's window, an entry matches only where that class is the
    // entry's, letter case aside: the class it names for its windows (StartupWMClass), or, naming
    // none, its program's name or the last part of its id. "xterm -class Notes" is no entry's.
    const Entry* byProcess(const QString& processName, const QString& executable,
                           const QString& windowClass = {}) const;
    // The installed application entry that starts the app of a window: the one that claims its
    // class, the one its application id names (_GTK_APPLICATION_ID on X11, the app id on
    // Wayland), or the one whose program its process (`pid` below `procRoot`) runs; none when
    // none is.
    const Entry* startingEntry(const QString& windowClass, const QString& applicationID,
                               const QByteArray& procRoot, qint64 pid) const;
    // What a process's environment says of its desktop entry: the entry's file, or nothing.
    // Trusted only when GIO_LAUNCHED_DESKTOP_FILE_PID names the process itself, not a parent
    // it inherited the variable from.
    static QByteArray launchedDesktopFile(const QByteArray& environ, qint64 pid);
    // The same read from the process's environment below `procRoot`.
    static QString launchedDesktopFileOf(const QByteArray& procRoot, qint64 pid);
    // A process's name (comm) and executable, as `byProcess` takes them; empty where unreadable.
    struct Process {
        QString name;
        QString executable;
    };
    static Process process(const QByteArray& procRoot, qint64 pid);
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Every entry, in the order read: the earlier folder's first.
    QList<const Entry*> all() const;

private:
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

// The installed entries of the standard data folders, read again only once the folders, or an
// "applications" folder's time of change, differ from the last read's.
class DesktopEntriesCache {
public:
    const DesktopEntries& entries(const QString& localeName);

private:
    DesktopEntries m_entries;
    QStringList m_folders;
    QList<QDateTime> m_stamp;
    bool m_read = false;
};
