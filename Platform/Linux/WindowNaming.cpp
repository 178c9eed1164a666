/*
 * Gives a window's app an id and a name, from the desktop file its process was launched with if
 * there is one, else from its class and application id, and `Apps` gathers the results into one
 * entry per id.
 */
#include "Platform/Linux/WindowNaming.h"

#include <QLocale>

WindowNaming::Named WindowNaming::named(const QString& id, const QString& windowClass,
                                        const QString& applicationID, qint64 pid)
{
    Named n;
    const QString locale = QLocale::system().name();
    const DesktopEntries& known = m_entries.entries(locale);
    const QString launched = DesktopEntries::launchedDesktopFileOf(m_procRoot, pid);
    if (!launched.isEmpty()) {
        n.id = DesktopEntries::idOfFile(launched);
        n.desktopID = n.id;
        if (const auto own = DesktopEntries::read(launched, locale)) n.name = own->name;
        // An unreadable or nameless file leaves the name to the known entries.
        if (n.name.isEmpty())
            if (const auto* e = known.byID(n.id)) n.name = e->name;
        return n;
    }
    n.id = id;
    if (const DesktopEntries::Entry* e = known.startingEntry(windowClass, applicationID, m_procRoot, pid)) {
        n.desktopID = e->id;
        n.name = e->name;
    }
    return n;
}

void WindowNaming::Apps::add(const Named& named, qint64 pid, bool ordinary)
{
    if (named.id.isEmpty()) return;
    // A repeated id keeps its first name and pid; one ordinary window is enough to make it
    // regular.
    if (const auto it = m_listed.constFind(named.id); it != m_listed.cend()) {
        list[*it].regular = list[*it].regular || ordinary;
        return;
    }
    // Taken before the append, so the size is the new entry's index.
    m_listed.insert(named.id, list.size());
    RunningApp app{named.id, named.name.isEmpty() ? named.id : named.name, pid};
    app.desktopID = named.desktopID;
    app.regular = ordinary;
    list << app;
}
