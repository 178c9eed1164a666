#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>

// A switch-on refused because the tool still lacks a permission; the settings window explains
// the permission while one is pending.
struct PendingPermission {
    ToolID tool;
    Permission permission;

    // "<tool>.<permission>", for example "zones.accessibility".
    QString id() const { return rawValue(tool) + u'.' + rawValue(permission); }

    friend bool operator==(const PendingPermission&, const PendingPermission&) = default;
};
