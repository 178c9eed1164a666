#pragma once

#include <QString>
#include <QStringView>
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

// The permission's name as the app shows it ("Screen Recording").
QString permissionTitle(Permission permission);

// Why Kettlewing asks, one sentence.
QString permissionWhy(Permission permission);
// The icon name of the permission.
QString permissionSymbol(Permission permission);

size_t qHash(Permission permission, size_t seed = 0) noexcept;

class QDebug;
QDebug operator<<(QDebug debug, Permission permission);
