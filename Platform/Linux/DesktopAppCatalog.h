#pragma once

#include "Platform/AppCatalog.h"
#include "Platform/Linux/DesktopEntries.h"
#include "Platform/Linux/LazyDesktopEngine.h"

#include <QStringList>
#include <filesystem>
#include <optional>

// The applications of the freedesktop menus: desktop entries, started through GIO (their Exec
// line with its field codes, a terminal when they ask for one), never through a shell. GIO is
// the desktop engine's, loaded at the first launch: listing needs none of it.
class DesktopAppCatalog : public AppCatalog {
public:
    // The standard data folders and $XDG_CURRENT_DESKTOP unless given; `engineModule` empty: the
    // desktop engine beside the running program.
    explicit DesktopAppCatalog(QStringList dataFolders = {}, QStringList currentDesktops = {},
                               std::filesystem::path engineModule = {});

    QList<InstalledApp> apps() override;
    bool launch(const QString& path) override;
    bool launchInBackground(const QString& id, std::function<void()> done) override;
    QString pathOf(const QString& id) override;
    QString nameOf(const QString& id) override;
    QString iconOf(const QString& id) override;

private:
    QStringList folders() const;
    // The installed entry of `id`: the first of its files in the data folders, read once.
    std::optional<DesktopEntries::Entry> entryOf(const QString& id) const;
    QStringList desktops() const;
    bool launchFile(const QString& path);

    QStringList m_dataFolders;
    QStringList m_desktops;
    LazyDesktopEngine m_engine;
};
