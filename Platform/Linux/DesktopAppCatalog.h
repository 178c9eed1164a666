#pragma once

#include "Platform/AppCatalog.h"

#include <QStringList>

// The applications of the freedesktop menus: desktop entries, started through GIO (their Exec
// line with its field codes, a terminal when they ask for one), never through a shell.
class DesktopAppCatalog : public AppCatalog {
public:
    // The standard data folders and $XDG_CURRENT_DESKTOP unless given.
    explicit DesktopAppCatalog(QStringList dataFolders = {}, QStringList currentDesktops = {});

    QList<InstalledApp> apps() override;
    bool launch(const QString& path) override;
    bool launchInBackground(const QString& id, std::function<void()> done) override;
    QString pathOf(const QString& id) override;

private:
    QStringList folders() const;
    QStringList desktops() const;

    QStringList m_dataFolders;
    QStringList m_desktops;
};
