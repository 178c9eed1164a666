#pragma once

#include "Platform/SettingsOpener.h"

#include <QHash>
#include <QStringList>

// The settings pages on GNOME's control centre or KDE's system settings, whichever the
// session's desktop is and has installed; started with a fixed argument list, no shell.
class DesktopSettingsOpener : public SettingsOpener {
public:
    // The desktop from $XDG_CURRENT_DESKTOP unless given.
    explicit DesktopSettingsOpener(QStringList currentDesktops = {});

    bool has(const QString& pageID) override;
    bool open(const QString& pageID) override;

    // The program and the panel for a page on a desktop; empty when it has none.
    static QStringList command(const QString& pageID, const QStringList& currentDesktops);

private:
    QStringList m_desktops;
    QString m_program;
};
