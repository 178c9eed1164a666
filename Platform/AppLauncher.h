#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

// Starts installed applications by their desktop id ("org.gnome.Terminal", the name of their
// ".desktop" file without the suffix), never through a command line. An id holding "/" or ".."
// names no application.
class AppLauncher {
public:
    virtual ~AppLauncher() = default;

    // Whether an application with this id (or, failing that, whose windows carry this class) is
    // installed.
    virtual bool isInstalled(const QString& desktopID) = 0;
    // Starts the application without bringing it to the front where the window manager allows.
    // Nothing on success, else a worded reason.
    virtual std::optional<QString> launch(const QString& desktopID) = 0;
    // Starts the application with files or URLs to open ("file:///...").
    virtual std::optional<QString> launchWithURIs(const QString& desktopID, const QStringList& uris) = 0;
    // The desktop id of the application the desktop opens this file with, by its type; none
    // when no application does.
    virtual std::optional<QString> defaultAppFor(const std::filesystem::path& file)
    {
        (void)file;
        return std::nullopt;
    }

    // Whether an id may be handed to the desktop at all.
    static bool isPlainID(const QString& desktopID);

    // Launches nothing.
    static std::shared_ptr<AppLauncher> unavailable();
};
