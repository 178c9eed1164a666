/*
 * Works out what the desktop session lets the app do and words the advice for what it doesn't.
 * Each question first splits on X11 or Wayland: X11 answers come from the session probe, Wayland
 * ones from the desktop's name, its compositor and the screenshot portal. The portal and the
 * accessibility bus can be slow, so their answers are cached in BusAnswer and refreshed on the
 * thread pool. isGranted reports the present state, sessionRefuses whether the session itself
 * rules a permission out, and howToGrant picks its text from the same checks.
 */
#include "Platform/Linux/SessionPermissions.h"

#include "Platform/AppMenus.h"
#include "Platform/Linux/PortalScreenGrab.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11SessionProbe.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

// The last answer of the accessibility bus, asked again off the main thread when a question
// finds it old; nothing asks while nobody looks.
struct SessionPermissions::BusAnswer {
    // Set by the constructor and only copied afterwards. The fields below the mutex change while
    // it is held, by callers and by the pool thread.
    std::function<bool()> ask;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> answer;
    std::chrono::steady_clock::time_point at;
    // True from the start of a question to its answer, so that callers in between don't start a
    // second one.
    bool asking = false;
    bool waited = false;
};

namespace {
// "this desktop …" begins a sentence; a desktop's own name stays as it is written ("sway").
QString sentence(QString text)
{
    if (text.startsWith(QLatin1String("this desktop"))) text[0] = QLatin1Char('T');
    return text;
}

// What a Wayland desktop doesn't let an app do, and what could do it instead.
QString refusal(const QString& currentDesktop, const QString& what, const QString& could)
{
    // All three texts go in with one arg call, so a percent sign and digit inside one of them
    // isn't taken for a placeholder.
    return sentence(QStringLiteral("%1 on Wayland doesn\u2019t let an app %2; %3.")
                        .arg(SessionType::desktopNameFrom(currentDesktop), what, could));
}
} // namespace

SessionPermissions::SessionPermissions(QByteArray display, std::vector<std::filesystem::path> extensionFiles,
                                       std::function<bool()> accessibilityBus,
                                       std::function<bool()> screenshotPortal)
    : m_session(std::make_unique<X11SessionProbe>(std::move(display))), m_bus(std::make_shared<BusAnswer>()),
      m_portal(std::make_shared<BusAnswer>()), m_extensionFiles(std::move(extensionFiles))
{
    // This one may stay empty: answers() then falls back to the menu reader. The portal needs its
    // own default below, or it would get that same fallback and report on the wrong service.
    m_bus->ask = std::move(accessibilityBus);
    m_portal->ask = std::move(screenshotPortal);
    if (!m_portal->ask) m_portal->ask = [] { return PortalScreenGrab(nullptr).offered(); };
}

bool SessionPermissions::portalOffersStills() const
{
    // On X11 the check stops at the session type, and the portal isn't asked.
    return SessionType::isWayland() && answers(m_portal, true);
}

// Returns the last known answer and, when that is old, starts a new question for later callers. An
// answer of true that has aged out is still returned by this call; once the question ends with
// false, the next call returns false. Until a first answer exists the result is false.
bool SessionPermissions::answers(const std::shared_ptr<BusAnswer>& bus, bool wait)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(bus->mutex);
    const bool old = !bus->answer || now - bus->at >= std::chrono::milliseconds(busAnswerMs);
    if (old && !bus->asking) {
        bus->asking = true;
        std::function<bool()> ask = bus->ask;
        // The menu reader is taken here, on the asking thread; the question holds it while it runs.
        if (!ask) ask = [menus = Platform::shared<AppMenus>()] { return menus->available(); };
        // The task shares ownership of the state, so it can finish after the SessionPermissions
        // that asked is gone. If it starts at once, it can still store its answer only after this
        // caller lets go of the mutex.
        QThreadPool::globalInstance()->start([bus, ask = std::move(ask)] {
            // Asked without the mutex, so a slow service doesn't block callers who can take the
            // last answer.
            const bool answer = ask();
            std::lock_guard done(bus->mutex);
            bus->answer = answer;
            bus->at = std::chrono::steady_clock::now();
            bus->asking = false;
            bus->answered.notify_all();
        });
    }
    // Only the very first question waits, a bounded time: later ones take the last answer.
    if (wait && !bus->answer && !bus->waited) {
        // Set before waiting, as the wait releases the mutex and another caller would otherwise
        // wait too. It stays set after a timeout: that call returns false, and a late answer is
        // seen by later calls.
        bus->waited = true;
        bus->answered.wait_for(lock, std::chrono::milliseconds(busAnswerMs),
                               [&] { return bus->answer.has_value(); });
    }
    return bus->answer.value_or(false);
}

// Defined where X11SessionProbe is a complete type, which unique_ptr needs to delete it.
SessionPermissions::~SessionPermissions() = default;

bool SessionPermissions::isGranted(Permission permission) const
{
    switch (permission) {
    case Permission::screenRecording:
        // An X server that can be reached is enough on X11; on Wayland the portal must offer
        // stills.
        if (SessionType::isWayland()) return portalOffersStills();
        return m_session->displayReachable();
    case Permission::accessibility:
        // Needs both halves, moving windows and reading other apps. When the window side doesn't
        // answer, the bus isn't consulted.
        return windowsAnswer() && busAnswers(true);
    case Permission::inputMonitoring:
        return m_session->inputEventsAvailable();
    // Not a state that can be held: the password is asked for at each save, as howToGrant says.
    case Permission::admin:
        return false;
    case Permission::finderExtension:
        // One installed file is enough. A path that can't be examined counts as absent, because
        // the error code keeps is_regular_file from throwing.
        for (const auto& file : m_extensionFiles) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec)) return true;
        }
        return false;
    }
    return false;
}

bool SessionPermissions::request(Permission)
{
    // Opens no dialog and changes nothing; the way to a permission is the text from howToGrant.
    return false;
}

bool SessionPermissions::waylandMovesWindows(const QString& currentDesktop, bool swaySocket)
{
    // Decided from the arguments alone, without reading the environment. A wlroots desktop
    // qualifies only with a sway socket, KDE qualifies without one, and GNOME and unknown desktops
    // don't.
    switch (SessionType::desktopFrom(currentDesktop)) {
    case SessionType::Desktop::wlroots:
        return swaySocket;
    case SessionType::Desktop::kde:
        return true;
    case SessionType::Desktop::gnome:
    case SessionType::Desktop::other:
        break;
    }
    return false;
}

bool SessionPermissions::movesWindowsHere() const
{
    // A SWAYSOCK that is set but empty counts as no socket.
    return waylandMovesWindows(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                               !qEnvironmentVariableIsEmpty("SWAYSOCK"));
}

bool SessionPermissions::windowsAnswer() const
{
    // On X11 a window manager has to be present; a display that can be reached isn't enough.
    if (!SessionType::isWayland()) return m_session->windowManagerPresent();
    // The compositor's own interface, where it has one, names itself when it answers.
    return movesWindowsHere() && !Platform::get<RunningApps>().windowManager().name.isEmpty();
}

// Tells a session that can't give the permission from one where something merely isn't running. On
// KDE with KWin not answering, accessibility isn't granted, yet this returns false, so starting
// the missing part can still help.
bool SessionPermissions::sessionRefuses(Permission permission) const
{
    if (!SessionType::isWayland()) return false;
    if (permission == Permission::screenRecording) return !portalOffersStills();
    if (permission == Permission::accessibility) return !movesWindowsHere();
    // Held keys are ruled out on every Wayland desktop; admin and the file manager extension don't
    // depend on the session type.
    return permission == Permission::inputMonitoring;
}

QString SessionPermissions::sessionRefusal(const QString& what) const
{
    // Empty means that the session is no obstacle, so callers must be ready for no text.
    if (!SessionType::isWayland()) return {};
    return waylandRefusal(what, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString SessionPermissions::waylandRefusal(const QString& what, const QString& currentDesktop)
{
    // Completes the sentence built by refusal: `what` follows "doesn't let an app", so it has to
    // be a bare verb phrase such as "notice held keys".
    QString could;
    switch (SessionType::desktopFrom(currentDesktop)) {
    case SessionType::Desktop::gnome:
        could = QStringLiteral("only a GNOME Shell extension could");
        break;
    case SessionType::Desktop::kde:
        could = QStringLiteral("only a KWin script could");
        break;
    case SessionType::Desktop::wlroots:
        could = QStringLiteral("only a program allowed to read the input devices themselves could");
        break;
    case SessionType::Desktop::other:
        could = QStringLiteral("only the compositor itself could");
        break;
    }
    return refusal(currentDesktop, what, could);
}

QString SessionPermissions::keyRemapRefusal(const QString& currentDesktop)
{
    // These endings say "can" where waylandRefusal says "could": they name settings the desktop
    // already has, not programs someone would have to write.
    QString could;
    switch (SessionType::desktopFrom(currentDesktop)) {
    case SessionType::Desktop::gnome:
        could = QStringLiteral("only GNOME\u2019s own keyboard layout and its options (in Tweaks) can");
        break;
    case SessionType::Desktop::kde:
        could = QStringLiteral("only KDE Plasma\u2019s own keyboard layout and its advanced options can");
        break;
    case SessionType::Desktop::wlroots:
        could = QStringLiteral(
            "only a keymap in sway\u2019s own configuration (its xkb_file or xkb_options) can");
        break;
    case SessionType::Desktop::other:
        could =
            QStringLiteral("only the compositor\u2019s own keymap, or a program allowed to read the input "
                           "devices themselves, can");
        break;
    }
    return refusal(currentDesktop, QStringLiteral("change what keys type"), could);
}

QString SessionPermissions::firstUseQuestion(Permission permission) const
{
    // Empty for other permissions, on X11, and where the portal offers no stills, since no
    // question would appear there.
    if (permission != Permission::screenRecording || !portalOffersStills()) return {};
    // xdg-desktop-portal asks through the desktop's own dialog where its backend wants the
    // question asked (GNOME's and Plasma's); the wlroots backend takes the still at once.
    const QString desktop = SessionType::desktopName();
    switch (SessionType::desktop()) {
    case SessionType::Desktop::wlroots:
        return QStringLiteral("%1 takes the still when a tool asks for it, without a question.").arg(desktop);
    case SessionType::Desktop::gnome:
    case SessionType::Desktop::kde:
        return QStringLiteral(
                   "The first time a tool looks at the screen, %1 asks whether applications may take "
                   "screenshots: choose Allow.")
            .arg(desktop);
    // An unknown desktop may or may not ask, so it falls through to the text that says "may ask".
    case SessionType::Desktop::other:
        break;
    }
    return QStringLiteral(
               "The first time a tool looks at the screen, %1 may ask whether applications may take "
               "screenshots: choose Allow.")
        .arg(desktop);
}

QString SessionPermissions::howToGrant(Permission permission) const
{
    const bool onWayland = SessionType::isWayland();
    switch (permission) {
    case Permission::screenRecording:
        // The portal works, so the text prepares the user for its question; the install advice
        // below is for a portal that doesn't answer.
        if (onWayland && portalOffersStills()) return firstUseQuestion(permission);
        if (onWayland)
            return QStringLiteral("%1 on Wayland shows an app the screen only through the desktop portal’s "
                                  "screenshots, and none answers here: install xdg-desktop-portal with the "
                                  "backend for %1.")
                .arg(SessionType::desktopName());
        return QStringLiteral("Kettlewing sees the screen through the X server, and none answers. Start "
                              "Kettlewing from your desktop session.");
    case Permission::accessibility: {
        // Checked first: where the desktop can't let windows be moved, advice on starting services
        // wouldn't help.
        if (onWayland && !movesWindowsHere())
            return sessionRefusal(QStringLiteral("move other apps\u2019 windows"));
        // Past the check above, a Wayland session here is either KDE or sway, so the texts below
        // need just this flag to tell them apart.
        const bool kwin = SessionType::desktop() == SessionType::Desktop::kde;
        // Windows and the accessibility bus fail independently, so both texts can be collected;
        // they are joined with a space into one paragraph.
        QStringList missing;
        if (!windowsAnswer())
            missing << (!onWayland
                            ? QStringLiteral("Kettlewing moves windows through the window manager, and none "
                                             "that it can talk to runs here. Use one that follows the "
                                             "freedesktop window standard (EWMH), such as Openbox, Xfwm, "
                                             "KWin or Mutter.")
                        : kwin
                            ? QStringLiteral(
                                  "Kettlewing moves windows through a KWin script, and KWin doesn\u2019t "
                                  "answer on the session bus. Start Kettlewing from your Plasma "
                                  "session.")
                            : QStringLiteral(
                                  "Kettlewing moves windows through sway\u2019s IPC, and sway doesn\u2019t "
                                  "answer on its socket (SWAYSOCK). Start Kettlewing from your sway "
                                  "session."));
        if (!busAnswers(false))
            missing << QStringLiteral("Kettlewing reads other apps\u2019 menus and windows over the "
                                      "accessibility bus (AT-SPI), and it doesn\u2019t answer here. Start "
                                      "Kettlewing from your desktop session, which has a session bus, with "
                                      "the at-spi2-core package installed.");
        // Nothing is missing, so the text explains what the permission is used for and by which
        // route.
        if (missing.isEmpty())
            return QStringLiteral("Kettlewing moves windows through %1 and reads other "
                                  "apps\u2019 menus and windows over the accessibility bus (AT-SPI).")
                .arg(!onWayland ? QStringLiteral("the window manager")
                     : kwin     ? QStringLiteral("a KWin script")
                                : QStringLiteral("sway\u2019s IPC"));
        return missing.join(u' ');
    }
    case Permission::inputMonitoring:
        return onWayland
                   ? sessionRefusal(QStringLiteral("notice held keys"))
                   : QStringLiteral("Kettlewing notices held keys through the X server\u2019s XInput or "
                                    "RECORD extension, and this server offers neither.");
    case Permission::admin:
        return QStringLiteral(
            "The system asks for an administrator\u2019s password each time a change is saved.");
    case Permission::finderExtension:
        return QStringLiteral(
            "Install Kettlewing\u2019s file manager extension (for Files, or the Dolphin service "
            "menu), then close every file manager window so it starts again with it.");
    }
    return {};
}

// Lists candidate paths without checking that they exist; isGranted does such a check on the files
// it was given. With the default data folders that makes 3 library paths, 5 menus for the user and
// 5 for each of 2 system folders, 18 in all.
std::vector<std::filesystem::path> SessionPermissions::standardExtensionFiles()
{
    std::vector<std::filesystem::path> files;
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu", "/usr/lib", "/usr/local/lib"})
        files.push_back(std::filesystem::path(lib) / "nautilus/extensions-4/libkettlewing-nautilus.so");
    // The Dolphin menus the app writes for the tools that are on, where Dolphin is installed.
    const auto dolphinMenus = [&files](const std::filesystem::path& folder) {
        for (const char* name :
             {"kettlewing-1-print.desktop", "kettlewing-2-rename.desktop", "kettlewing-3-resize.desktop",
              "kettlewing-4-locksmith.desktop", "kettlewing-5-templates.desktop"})
            files.push_back(folder / name);
    };
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the folder
    // under HOME is used.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::filesystem::path userData =
        dataHome.startsWith('/') ? std::filesystem::path(dataHome.toStdString())
                                 : std::filesystem::path(qgetenv("HOME").toStdString()) / ".local/share";
    dolphinMenus(userData / "kio/servicemenus");
    QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    // The standard's own default for an unset or empty variable. Entries that are empty or
    // relative are skipped in the loop, so "/usr/share::data" adds only the menus under
    // /usr/share.
    if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
    for (const QByteArray& dir : dataDirs.split(':'))
        if (dir.startsWith('/')) dolphinMenus(std::filesystem::path(dir.toStdString()) / "kio/servicemenus");
    return files;
}
