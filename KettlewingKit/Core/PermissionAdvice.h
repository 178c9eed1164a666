#pragma once

#include "KettlewingKit/Core/Permission.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the gate window and the permission views say and do when a permission switch that
// looks on does not work: the system's privacy record behind each permission, the arguments
// that reset it, and the four repair steps.
class PermissionAdvice {
public:
    // "Accessibility", "ScreenCapture", "ListenEvent"; none for admin and finderExtension.
    static std::optional<QString> tccService(Permission permission);
    // {"reset", service, bundleID}, or none when the permission has no service.
    static std::optional<QStringList> resetArguments(Permission permission, const QString& bundleID);
    // The four steps, in order, naming the permission by its title and the tool by `tool`.
    static QStringList staleSteps(Permission permission, const QString& tool);
};
