#pragma once

#include "Platform/AppLauncher.h"

// Launches desktop entries through GIO. An id that names no entry is looked up as the window
// class an installed entry declares (or matches without regard to case).
class GioAppLauncher : public AppLauncher {
public:
    bool isInstalled(const QString& desktopID) override;
    std::optional<QString> launch(const QString& desktopID) override;
    std::optional<QString> launchWithURIs(const QString& desktopID, const QStringList& uris) override;
    // The type guessed from the name and contents, then its default application.
    std::optional<QString> defaultAppFor(const std::filesystem::path& file) override;
};
