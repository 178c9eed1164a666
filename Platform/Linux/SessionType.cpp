/*
 * Answers which kind of session and desktop the program runs in, from environment variables read
 * afresh at each call, with nothing cached. The two functions without arguments for the desktop
 * only fetch XDG_CURRENT_DESKTOP; the matching rules sit in their From counterparts, whose answer
 * depends on the text alone.
 */
#include "Platform/Linux/SessionType.h"

#include <QStringList>
#include <QtGlobal>

bool SessionType::isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

SessionType::Desktop SessionType::desktopFrom(const QString& currentDesktop)
{
    // Distributions may put their own name first: "ubuntu:GNOME" passes over "ubuntu" and gives
    // gnome. Case and stray spaces don't matter.
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString n = name.trimmed().toLower();
        if (n == QLatin1String("gnome")) return Desktop::gnome;
        if (n == QLatin1String("kde")) return Desktop::kde;
        if (n == QLatin1String("sway") || n == QLatin1String("wlroots")) return Desktop::wlroots;
    }
    return Desktop::other;
}

SessionType::Desktop SessionType::desktop()
{
    return desktopFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString SessionType::desktopNameFrom(const QString& currentDesktop)
{
    switch (desktopFrom(currentDesktop)) {
    case Desktop::gnome:
        return QStringLiteral("GNOME");
    case Desktop::kde:
        return QStringLiteral("KDE Plasma");
    case Desktop::wlroots:
    case Desktop::other:
        break;
    }
    // The wlroots family covers several compositors, so the name comes from the list itself:
    // "sway:wlroots" gives "sway". An empty list gives value(0) an empty string.
    const QString first = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0).trimmed();
    return first.isEmpty() ? QStringLiteral("this desktop") : first;
}

QString SessionType::desktopName()
{
    return desktopNameFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}
