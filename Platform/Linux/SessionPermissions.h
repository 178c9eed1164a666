#pragma once

#include "Platform/PermissionProbe.h"

#include <QByteArray>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class X11SessionProbe;

// Permissions read from what the X11 session offers:
// - screenRecording: an X server answers on the display (screen stills are taken from it); in a
//   Wayland session, the desktop's portal offers screenshots;
// - accessibility: an EWMH window manager runs (other apps' windows are moved through it; on
//   Wayland the desktop's own window service answers) and the accessibility bus answers (other
//   apps' menus and windows are read over it);
// - inputMonitoring: the server offers XInput or RECORD;
// - admin: never granted ahead (approval is asked for each change);
// - finderExtension: one of our file-manager extension files is installed.
// Nothing here prompts and no desktop has a settings panel that grants any of these, so
// `request` opens nothing and `howToGrant` says what would make the service work.
class SessionPermissions : public PermissionProbe {
public:
    // `accessibilityBus` answers whether the accessibility bus answers, `screenshotPortal` whether
    // the desktop's portal offers screenshots; they may block, so they run off the main thread.
    // None: the installed menu reader's `available`, and the session bus's portal.
    explicit SessionPermissions(QByteArray display = {},
                                std::vector<std::filesystem::path> extensionFiles = standardExtensionFiles(),
                                std::function<bool()> accessibilityBus = {},
                                std::function<bool()> screenshotPortal = {});
    ~SessionPermissions() override;

    bool isGranted(Permission permission) const override;
    bool request(Permission permission) override;
    QString howToGrant(Permission permission) const override;
    // Screen recording and input monitoring, in a Wayland session; accessibility there too, but
    // on the desktops whose own interface moves other apps' windows (sway's IPC, KWin's scripts).
    bool sessionRefuses(Permission permission) const override;
    QString sessionRefusal(const QString& what) const override;
    QString firstUseQuestion(Permission permission) const override;
    // In a Wayland session of the desktop `XDG_CURRENT_DESKTOP` names: one sentence naming it,
    // that it doesn't let an app do `what` (other apps' pointer, keys or windows), and what could.
    static QString waylandRefusal(const QString& what, const QString& currentDesktop);
    // Whether a Wayland desktop lets the app move other apps' windows through its own interface:
    // sway (its IPC socket set) and KDE Plasma (KWin's scripting).
    static bool waylandMovesWindows(const QString& currentDesktop, bool swaySocket);
    // The same for key remaps, which need the compositor's own keymap.
    static QString keyRemapRefusal(const QString& currentDesktop);

    // Where the file-manager extension is installed: the Nautilus extension in the library
    // folders, and the service menu in the user's and the system's data folders.
    static std::vector<std::filesystem::path> standardExtensionFiles();

    // How long a bus answer counts before the next question asks again; the first question
    // waits this long at most for its answer.
    static constexpr int busAnswerMs = 2000;

private:
    bool movesWindowsHere() const;
    // Whether the window service answers: on X11 an EWMH window manager, on Wayland the
    // desktop's own interface.
    bool windowsAnswer() const;
    struct BusAnswer;
    static bool answers(const std::shared_ptr<BusAnswer>& bus, bool wait);
    bool busAnswers(bool wait) const { return answers(m_bus, wait); }
    bool portalOffersStills() const;

    std::unique_ptr<X11SessionProbe> m_session;
    std::shared_ptr<BusAnswer> m_bus;
    std::shared_ptr<BusAnswer> m_portal;
    std::vector<std::filesystem::path> m_extensionFiles;
};
