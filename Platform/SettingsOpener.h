#pragma once

#include <QString>
#include <memory>

// Opens pages of the desktop's own settings by the launcher's page ids
// ("com.apple.BluetoothSettings"), mapped to the panels of the desktop in use.
class SettingsOpener {
public:
    virtual ~SettingsOpener() = default;
    // Whether this desktop has a panel for the page. Cheap; asked on every keystroke.
    virtual bool has(const QString& pageID) = 0;
    // Opens the page's panel. False when there is none or it could not be started.
    virtual bool open(const QString& pageID) = 0;

    // Has no page.
    static std::shared_ptr<SettingsOpener> unavailable();
};
