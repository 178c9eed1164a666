#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <functional>
#include <optional>

// The check a tool makes at the moment it needs the screen: when the permission is missing
// it opens the gate window, which names the tool and the permission and helps, instead of
// starting. Main thread.
class PermissionGate {
public:
    // True when the permission is granted now (asked live, never from cached states);
    // otherwise opens a new gate window and answers false. The caller then starts nothing
    // that needed the permission.
    static bool require(Permission permission, ToolID tool);
    // Resets the app's privacy record of the permission and starts the app again. Answers
    // the failure text when the reset could not be done (the app keeps running), or none:
    // for a permission without a record (nothing is done), or after a reset (the app quits).
    static std::optional<QString> resetAndReopen(Permission permission);

    // Where the session itself keeps a tool from working (a Wayland session): opens a window
    // that says so, `why` first, and offers nothing to do in the app. Main thread.
    static void refuse(ToolID tool, const QString& why);
    // Why this session won't let the app do `what` at all, from the permission probe; empty
    // where it doesn't refuse.
    static QString sessionRefusal(const QString& what);
    // True where the session lets a tool do `what`; otherwise refuses the tool with the
    // session's reason and answers false.
    static bool sessionAllows(ToolID tool, const QString& what);

    // "<tool name> needs <permission title>".
    static QString title(Permission permission, ToolID tool);
    // "<tool name> can't work here".
    static QString refusedTitle(ToolID tool);
    static constexpr int windowWidth = 500;
    static constexpr int windowHeight = 430;
    static const char* const resetFailed;
    // Used when the system gives the app no identifier of its own.
    static const char* const fallbackBundleID;

    // How the gate asks whether a permission is granted and asks for it; the registry's
    // permission probe by default. `request` answers whether a place to grant it was opened.
    struct Probe {
        std::function<bool(Permission)> isGranted;
        std::function<bool(Permission)> request;
    };
    static void setProbe(Probe probe);
    static const Probe& probe();
};
