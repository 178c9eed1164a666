#pragma once

#include "Platform/PermissionProbe.h"

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <vector>

class X11SessionProbe;

// Permissions read from what the X11 session offers:
// - screenRecording: an X server answers on the display (screen stills are taken from it);
// - accessibility: an EWMH window manager runs (other apps' windows are moved through it);
// - inputMonitoring: the server offers XInput or RECORD;
// - admin: never granted ahead (approval is asked for each change);
// - finderExtension: one of our file-manager extension files is installed.
// Nothing here prompts and no desktop has a settings panel that grants any of these, so
// `request` opens nothing and `howToGrant` says what would make the service work.
class SessionPermissions : public PermissionProbe {
public:
    explicit SessionPermissions(QByteArray display = {},
                                std::vector<std::filesystem::path> extensionFiles = standardExtensionFiles());
    ~SessionPermissions() override;

    bool isGranted(Permission permission) const override;
    bool request(Permission permission) override;
    QString howToGrant(Permission permission) const override;
    // Screen recording, accessibility and input monitoring, in a Wayland session.
    bool sessionRefuses(Permission permission) const override;
    QString sessionRefusal(const QString& what) const override;

    // Where the file-manager extension is installed: the Nautilus extension in the library
    // folders, and the service menu in the user's and the system's data folders.
    static std::vector<std::filesystem::path> standardExtensionFiles();

private:
    std::unique_ptr<X11SessionProbe> m_session;
    std::vector<std::filesystem::path> m_extensionFiles;
};
