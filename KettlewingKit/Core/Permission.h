#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <array>
#include <cstddef>
#include <optional>

// The five permissions a tool may need before it may be switched on.
enum class Permission {
    accessibility,
    screenRecording,
    inputMonitoring,
    admin,
    finderExtension,
};

inline constexpr std::array<Permission, 5> allPermissions = {
    Permission::accessibility, Permission::screenRecording, Permission::inputMonitoring,
    Permission::admin,         Permission::finderExtension,
};

// The case name exactly ("screenRecording").
QString rawValue(Permission permission);
// The permission whose raw value is exactly `raw`; none for any other text.
std::optional<Permission> permissionFromRaw(QStringView raw);

// The title as the given major version of the host OS names the permission; two titles
// changed with OS versions ("Screen Recording" below 15, "Accessibility" below 27).
QString permissionTitle(Permission permission, int osMajorVersion);
// The title for the version last handed to setPermissionOsMajorVersion (0 until then, which
// gives the oldest titles). The app hands the version over once at start-up.
QString permissionTitle(Permission permission);
void setPermissionOsMajorVersion(int osMajorVersion);
int permissionOsMajorVersion();

// Why Kettlewing asks, one sentence.
QString permissionWhy(Permission permission);
// The icon name of the permission.
QString permissionSymbol(Permission permission);
// The settings page that grants the permission; always valid for the five permissions.
QUrl permissionSettingsURL(Permission permission);

size_t qHash(Permission permission, size_t seed = 0) noexcept;

class QDebug;
QDebug operator<<(QDebug debug, Permission permission);
