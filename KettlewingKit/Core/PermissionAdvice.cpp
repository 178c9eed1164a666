/*
 * Prepares the advice for a grant that macOS holds but that no longer takes effect: the arguments
 * for resetting it, and the steps a user can follow by hand.
 */
#include "KettlewingKit/Core/PermissionAdvice.h"

#include "KettlewingKit/Core/Wording.h"

std::optional<QString> PermissionAdvice::tccService(Permission permission)
{
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("Accessibility");
    case Permission::screenRecording:
        return QStringLiteral("ScreenCapture");
    case Permission::inputMonitoring:
        return QStringLiteral("ListenEvent");
    // These two have no service name here, so resetArguments() is absent for them as well.
    case Permission::admin:
    case Permission::finderExtension:
        break;
    }
    return std::nullopt;
}

std::optional<QStringList> PermissionAdvice::resetArguments(Permission permission, const QString& bundleID)
{
    const auto service = tccService(permission);
    if (!service) return std::nullopt;
    // The form that macOS's tccutil takes, without the program's name: "reset", "ScreenCapture",
    // then the bundle ID.
    return QStringList{QStringLiteral("reset"), *service, bundleID};
}

QStringList PermissionAdvice::staleSteps(Permission permission, const QString& tool)
{
    // The permission shapes only the first step, and the tool's name only the last.
    return {
        Wording::local(QStringLiteral("Open System Settings \u203A Privacy & Security \u203A ")) +
            permissionTitle(permission) + QLatin1Char('.'),
        QStringLiteral(
            "If Kettlewing is already switched on there, that switch belongs to an earlier test build. "
            "Select Kettlewing and click \u2212 to remove it."),
        QStringLiteral(
            "Quit Kettlewing and open it again (Reset and Reopen below does both, and the removal too)."),
        QStringLiteral("Switch ") + tool +
            Wording::local(QStringLiteral(" on again, and allow Kettlewing when macOS asks.")),
    };
}
