#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// What the app may ask of the system about itself: its identifier, resetting its privacy
// record of a permission, starting itself again, and whether its display is still there.
class AppControl {
public:
    virtual ~AppControl() = default;
    // The app's identifier as the system knows it; empty when the system gives it none.
    virtual QString bundleIdentifier() const = 0;
    // Resets the system's privacy record of one permission for this app with the given
    // arguments ("reset", service, identifier). False when the system keeps no such record,
    // the reset could not be started, or it failed; the caller then shows the manual steps.
    virtual bool resetPermissionRecord(const QStringList& arguments) = 0;
    // Starts this program again, with no shell and no arguments of the user's, once this
    // process has ended. False when it could not be started.
    virtual bool relaunchAfterExit() = 0;
    // Calls `ended` once, on the main thread, when the display the app shows itself on goes
    // away (its server ends, as when the session does), for as long as the handle lives. Null
    // where nothing can be watched.
    virtual std::shared_ptr<void> watchDisplayEnd(std::function<void()> ended);

    // No identifier, no reset, no relaunch.
    static std::shared_ptr<AppControl> unavailable();
};
