#pragma once

#include <QString>
#include <memory>

// Starting Kettlewing when the user logs in.
class LoginItem {
public:
    enum class Status {
        NotRegistered, // nothing starts Kettlewing at login
        Enabled,       // Kettlewing starts at login
        Unavailable,   // this desktop offers no way to start it at login
    };

    virtual ~LoginItem() = default;
    // Each returns an empty text on success, else a worded reason for the user
    // ("the autostart folder is read-only"). Unregistering what isn't registered succeeds.
    virtual QString registerApp() = 0;
    virtual QString unregisterApp() = 0;
    // Read from the system on every call; nothing is cached.
    virtual Status status() const = 0;

    // Refuses both changes with a reason and reports Unavailable.
    static std::shared_ptr<LoginItem> unavailable();
};
