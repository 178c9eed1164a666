/*
 * Lists installed applications from their desktop entries and starts them. Listing loads and
 * filters the entries of all data folders, while a lookup by id reads just one file and serves
 * path, name and icon alike. A launch by id finds the path first and then takes the same way as a
 * launch by path: a check of the file, then the engine. Entries aren't kept between calls, so a
 * change on disk shows at the next one.
 */
#include "Platform/Linux/DesktopAppCatalog.h"

#include "Platform/Linux/DesktopEntries.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTimer>

DesktopAppCatalog::DesktopAppCatalog(QStringList dataFolders, QStringList currentDesktops,
                                     std::filesystem::path engineModule)
    : m_dataFolders(std::move(dataFolders)), m_desktops(std::move(currentDesktops)),
      m_engine(std::move(engineModule))
{
}

bool DesktopAppCatalog::launchFile(const QString& path)
{
    // Only an entry that is there loads the engine.
    if (!path.endsWith(QStringLiteral(".desktop")) || !QFileInfo(path).isFile()) return false;
    return m_engine.launchEntryFile(path);
}

QStringList DesktopAppCatalog::folders() const
{
    return m_dataFolders.isEmpty() ? DesktopEntries::standardDataFolders() : m_dataFolders;
}

// Desktops given to the constructor win over the environment, where "A:B" means A and B.
QStringList DesktopAppCatalog::desktops() const
{
    if (!m_desktops.isEmpty()) return m_desktops;
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

QList<InstalledApp> DesktopAppCatalog::apps()
{
    const DesktopEntries entries = DesktopEntries::load(folders(), QLocale().name());
    const QStringList here = desktops();
    QList<InstalledApp> out;
    QSet<QString> names;
    // Of entries with the same name the first in load order is kept. One that isn't listed is
    // turned away before its name is noted, so it doesn't block a later one.
    for (const DesktopEntries::Entry* e : entries.all()) {
        if (!DesktopEntries::listed(*e, here) || names.contains(e->name)) continue;
        names.insert(e->name);
        out.append({e->name, e->file, e->icon});
    }
    return out;
}

bool DesktopAppCatalog::launch(const QString& path)
{
    return launchFile(path);
}

std::optional<DesktopEntries::Entry> DesktopAppCatalog::entryOf(const QString& id) const
{
    for (const QString& folder : folders()) {
        const QString file = folder + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
        // Only a missing file moves the search on to the next folder.
        if (!QFileInfo(file).isFile()) continue;
        auto e = DesktopEntries::read(file, QLocale().name());
        // The first entry of an id decides, a deleted (Hidden) one too.
        if (!e || e->hidden || e->type != QStringLiteral("Application")) return std::nullopt;
        return e;
    }
    return std::nullopt;
}

QString DesktopAppCatalog::pathOf(const QString& id)
{
    const auto e = entryOf(id);
    return e ? e->file : QString();
}

QString DesktopAppCatalog::nameOf(const QString& id)
{
    const auto e = entryOf(id);
    return e ? e->name : QString();
}

QString DesktopAppCatalog::iconOf(const QString& id)
{
    const auto e = entryOf(id);
    return e ? e->icon : QString();
}

bool DesktopAppCatalog::launchInBackground(const QString& id, std::function<void()> done)
{
    const QString path = pathOf(id);
    if (path.isEmpty()) return false;
    launchFile(path);
    // Queued, not called, so `done` runs from the event loop after this function has returned. For
    // an unknown id it isn't called at all.
    if (done && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(done));
    return true;
}
