/*
 * Maps each permission to its raw name, title, reason and icon, and reads a raw name back. The raw
 * names come from an array indexed by the enum value, while the shown texts come from switches.
 * Raw names also feed the diagnostics lines and the ids of the explainers, so renaming one changes
 * those as well.
 */
#include "KettlewingKit/Core/Permission.h"

#include "KettlewingKit/Core/Wording.h"

#include <QDebug>
#include <QHashFunctions>

namespace {
// Must keep the order of the enum and of allPermissions, since rawValue() indexes by enum value
// and permissionFromRaw() uses the same index in both arrays. For example, screenRecording has
// value 1 and finds the name at index 1.
constexpr std::array<const char*, 5> permissionNames = {
    "accessibility", "screenRecording", "inputMonitoring", "admin", "finderExtension",
};

std::size_t at(Permission p)
{
    return static_cast<std::size_t>(p);
}
} // namespace

QString rawValue(Permission permission)
{
    return QString::fromLatin1(permissionNames[at(permission)]);
}

// The comparison is case-sensitive, so "screenrecording" gives none.
std::optional<Permission> permissionFromRaw(QStringView raw)
{
    for (std::size_t i = 0; i < permissionNames.size(); ++i) {
        if (raw == QLatin1String(permissionNames[i])) return allPermissions[i];
    }
    return std::nullopt;
}

QString permissionTitle(Permission permission)
{
    // Without a default case, compilers can warn when a new enumerator is not handled. The empty
    // text at the end is reached only by a value outside the enum.
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("Accessibility");
    case Permission::screenRecording:
        return QStringLiteral("Screen Recording");
    case Permission::inputMonitoring:
        return QStringLiteral("Input Monitoring");
    case Permission::admin:
        return QStringLiteral("Administrator approval");
    case Permission::finderExtension:
        return Wording::local(QStringLiteral("Finder extension"));
    }
    return {};
}

QString permissionWhy(Permission permission)
{
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("Lets Kettlewing move and size other apps' windows, and read their menus.");
    case Permission::screenRecording:
        return QStringLiteral("Lets Kettlewing see the screen to pick colors, read text, and measure. "
                              "Nothing is recorded or saved.");
    case Permission::inputMonitoring:
        return QStringLiteral(
            "Lets Kettlewing notice keys and clicks so it can remap keys and show the pointer.");
    case Permission::admin:
        return QStringLiteral("Asked once, to install a small helper that edits the hosts file.");
    case Permission::finderExtension:
        return Wording::local(
            QStringLiteral("Adds Kettlewing's items to the Finder's right-click menu. It sees only the "
                           "files you right-click, and only when you pick an item."));
    }
    return {};
}

QString permissionSymbol(Permission permission)
{
    switch (permission) {
    case Permission::accessibility:
        return QStringLiteral("figure.wave.circle");
    case Permission::screenRecording:
        return QStringLiteral("rectangle.dashed.badge.record");
    case Permission::inputMonitoring:
        return QStringLiteral("keyboard.badge.eye");
    case Permission::admin:
        return QStringLiteral("lock.shield");
    case Permission::finderExtension:
        return QStringLiteral("puzzlepiece.extension");
    }
    return {};
}

size_t qHash(Permission permission, size_t seed) noexcept
{
    // The cast selects Qt's overload for int; passing the enum itself would call this function
    // again without end.
    return ::qHash(static_cast<int>(permission), seed);
}

QDebug operator<<(QDebug debug, Permission permission)
{
    // Restores the caller's spacing on return, which nospace() would otherwise leave switched off.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Permission(" << rawValue(permission) << ')';
    return debug;
}
