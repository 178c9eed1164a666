#pragma once

#include "Platform/Linux/DesktopEntries.h"
#include "Platform/RunningApps.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// How the Wayland window services name a window's app, as X11RunningApps does on X11: by the
// desktop entry its process was launched from (GIO_LAUNCHED_DESKTOP_FILE), else by the id the
// compositor gives (a Wayland app id, an X11 class), with the installed entry that starts it.
class WindowNaming {
public:
    explicit WindowNaming(QByteArray procRoot) : m_procRoot(std::move(procRoot)) {}

    struct Named {
        QString id;        // as RunningApp::id
        QString desktopID; // as RunningApp::desktopID
        QString name;      // the entry's name, empty without one

        // Whether this is the app `appID`, for a window the compositor names `compositorID`.
        bool is(const QString& appID, const QString& compositorID) const
        {
            return id == appID || compositorID == appID || desktopID == appID;
        }
    };
    // `id` is what the compositor names the app by; `windowClass` and `applicationID` find the
    // entry as DesktopEntries::startingEntry does.
    Named named(const QString& id, const QString& windowClass, const QString& applicationID, qint64 pid);

    // The apps of windows given in turn, each once: a later ordinary window makes it regular.
    class Apps {
    public:
        void add(const Named& named, qint64 pid, bool ordinary);
        QList<RunningApp> list;

    private:
        QHash<QString, qsizetype> m_listed;
    };

private:
    QByteArray m_procRoot;
    DesktopEntriesCache m_entries;
};
