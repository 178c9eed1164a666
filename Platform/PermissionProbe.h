#pragma once

#include "KettlewingKit/Core/Permission.h"

#include <QString>
#include <memory>

// Whether this session grants what a permission stands for. On X11 nothing is granted per
// app: a permission counts as granted when the service behind it works here. Main thread.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // Asked when the registry refreshes its permission states (also every 2 seconds while the
    // settings window is open): quick, never prompts, never starts a process.
    virtual bool isGranted(Permission permission) const = 0;

    // Asks the desktop for the permission where it has a way to, and opens the place where
    // the user grants it. False when nothing could be opened; the app then explains it itself.
    virtual bool request(Permission permission) = 0;

    // What the user can do here to get the permission, in words, for when `request` had
    // nowhere to go; empty when there is nothing to say.
    virtual QString howToGrant(Permission) const { return {}; }
    // Whether a grant can belong to an earlier build of the app and so need a reset. No grant
    // is kept per app on X11: nothing can be stale there.
    virtual bool grantsCanGoStale() const { return false; }

    // Whether this session keeps the permission from the app whatever the user does (a Wayland
    // session keeps the screen, other apps' windows and input from X clients); then asking
    // for it is no step at all, and `howToGrant` says why.
    virtual bool sessionRefuses(Permission) const { return false; }
    // Why this session won't let the app do `what` ("see other apps' clicks") at all, in
    // words; empty where it doesn't refuse.
    virtual QString sessionRefusal(const QString& /*what*/) const { return {}; }
    // What the desktop itself asks the first time the granted service is used (a Wayland
    // desktop's screenshot question), in words; empty where nothing asks.
    virtual QString firstUseQuestion(Permission) const { return {}; }

    // Grants nothing and opens nothing.
    static std::shared_ptr<PermissionProbe> unavailable();
};
