/*
 * Asks the platform for a permission and turns a refusal into text for the user, with request()
 * falling back on words().
 */
#include "Kettlewing/Windows/GrantHelp.h"

#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

QString GrantHelp::request(Permission permission)
{
    // An empty string means success here, so words() must never return one.
    if (Platform::get<PermissionProbe>().request(permission)) return {};
    systemLog(
        QStringLiteral("Nothing opened to grant %1; said what to do instead.").arg(rawValue(permission)));
    return words(permission);
}

QString GrantHelp::words(Permission permission)
{
    const QString said = Platform::get<PermissionProbe>().howToGrant(permission);
    // The platform's own instructions win over the general sentence.
    if (!said.isEmpty()) return said;
    return QStringLiteral("This desktop has no place to grant %1 to Kettlewing.")
        .arg(permissionTitle(permission));
}
