/*
 * Registers the services for system information, opening things on the desktop, permission checks
 * and starting at login.
 */
#include "Platform/Linux/InstallLinux.h"

#include "Platform/DesktopOpener.h"
#include "Platform/Linux/AutostartEntry.h"
#include "Platform/Linux/OsRelease.h"
#include "Platform/Linux/SessionPermissions.h"
#include "Platform/Linux/XdgOpener.h"
#include "Platform/LoginItem.h"
#include "Platform/OsInfo.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QCoreApplication>

namespace Platform {
void installLinuxRegistry()
{
    install<OsInfo>(std::make_shared<OsRelease>());
    install<DesktopOpener>(std::make_shared<XdgOpener>());
    install<PermissionProbe>(std::make_shared<SessionPermissions>());
    // The program's path is read once, here, so a QCoreApplication must already exist: without
    // one, applicationFilePath() returns an empty string.
    install<LoginItem>(std::make_shared<AutostartEntry>(QCoreApplication::applicationFilePath(), AutostartEntry::standardFile()));
}
} // namespace Platform
