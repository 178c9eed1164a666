/*
 * Decides whether the app can open a window in this session, and installs the Linux backends. The
 * check reads QT_QPA_PLATFORM: unset or blank, an X server has to answer; otherwise the listed
 * platforms are tried in order until one passes. Each failed test yields a sentence for the user,
 * and an empty string means no problem was found. The tests look at the environment, plugin files
 * and sockets without starting Qt's platform. Installing is a plain run through the per-area
 * installers.
 */
#include "Platform/Linux/InstallLinux.h"

#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11SessionProbe.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QtGlobal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Where Qt looks for a platform plugin, in its order.
bool pluginInstalled(const QByteArray& name)
{
    QStringList folders =
        qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // QT_QPA_PLATFORM_PLUGIN_PATH names the plugin folders themselves, while this one names their
    // parents: /a:/b adds /a/platforms and /b/platforms.
    for (const QString& folder :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << folder + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Plain wayland has a file name that breaks the pattern; other names follow it, so offscreen
    // gives libqoffscreen.so.
    const QString file = name == "wayland" ? QStringLiteral("libqwayland-generic.so")
                                           : QStringLiteral("libq%1.so").arg(QString::fromLocal8Bit(name));
    for (const QString& folder : std::as_const(folders))
        if (QFileInfo::exists(folder + QLatin1Char('/') + file)) return true;
    return false;
}

// A compositor listens where Wayland clients look for it: WAYLAND_DISPLAY (wayland-0 when
// unset) in the runtime folder, or at the absolute path it names.
bool waylandAnswers()
{
    // WAYLAND_SOCKET hands over an already open connection, so there is no path to test.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty()) path = "wayland-0";
    // With XDG_RUNTIME_DIR=/run/user/1000, wayland-0 becomes /run/user/1000/wayland-0. A relative
    // name can't be resolved without that folder.
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    // A path that exactly fills sun_path is refused too: the zeroed byte left after the copy ends
    // the string.
    if (std::size_t(path.size()) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Connecting proves more than finding the file: a socket file left behind with no listener
    // refuses the connection.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Empty when an X server answers on DISPLAY; otherwise the message depends on whether the session
// is Wayland, DISPLAY is unset, or the named display is silent.
QString x11Problem()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.isEmpty() && X11SessionProbe(display).displayReachable()) return {};
    // Without Xwayland there is no X server to reach; the way out is another session.
    if (SessionType::isWayland())
        return QStringLiteral(
            "Kettlewing needs an X11 session, and this Wayland session offers it no X server "
            "(Xwayland). Log out, choose an X11 session on the login screen (such as \u201CGNOME on "
            "Xorg\u201D), and log in again.");
    if (display.isEmpty())
        return QStringLiteral("Kettlewing needs a graphical (X11) session: DISPLAY is not set.");
    return QStringLiteral("Kettlewing needs a graphical (X11) session: no X server answers on %1.")
        .arg(QString::fromLocal8Bit(display));
}

// Why Qt could not start the named platform; empty when it can.
QString namedPlatformProblem(const QByteArray& name)
{
    // For xcb only the X server is tested, not the plugin file.
    if (name == "xcb") return x11Problem();
    QString why;
    if (!pluginInstalled(name))
        why = QStringLiteral("Qt\u2019s plugin for it is not installed");
    else if (name.startsWith("wayland") && !waylandAnswers())
        why = QStringLiteral("no Wayland compositor answers here");
    if (why.isEmpty()) return {};
    return QStringLiteral("Kettlewing can't start on the window system that QT_QPA_PLATFORM names "
                          "(\u201C%1\u201D): %2. Unset QT_QPA_PLATFORM to start Kettlewing on X11.")
        .arg(QString::fromLocal8Bit(name), why);
}
} // namespace

namespace Platform {
QString graphicalSessionProblem()
{
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (named.trimmed().isEmpty()) return x11Problem();
    // Qt tries the names of a list in turn; the first one that starts is used.
    QString first;
    // With "wayland;xcb" and no compositor, the wayland problem is kept, then a reachable X server
    // makes the result empty.
    for (const QByteArray& entry : named.split(';')) {
        // Options after a colon belong to the plugin, not its name: "xcb:key=value" is checked as
        // xcb.
        const QByteArray name = entry.split(':').constFirst().trimmed();
        if (name.isEmpty()) continue;
        const QString problem = namedPlatformProblem(name);
        if (problem.isEmpty()) return {};
        // When every name fails, the user reads about the first choice.
        if (first.isEmpty()) first = problem;
    }
    return first;
}

// Trims as graphicalSessionProblem() does, so a value of only spaces counts as unset in both.
bool platformNamed()
{
    return !qgetenv("QT_QPA_PLATFORM").trimmed().isEmpty();
}

void installLinuxBackends()
{
    installLinuxCore();
    // The key services fetch RunningApps inside lambdas, at call time, because installLinuxAwake()
    // installs it only after them. Its own front window lookup reaches AppMenus the same way.
    installLinuxKeys();
    installLinuxAwake();
    installLinuxScreen();
    installLinuxShell();
    installLinuxRegistry();
    installLinuxFiles();
    installLinuxImages();
    installLinuxResize();
    installLinuxLocksmith();
    installLinuxFeedback();
    installLinuxHosts();
    installLinuxMenus();
    installLinuxLaunch();
    installLinuxPrint();
    installLinuxSound();
    installLinuxHttp();
    installLinuxGuests();
    installLinuxRun();
    installLinuxWindows();
    installLinuxTape();
}
} // namespace Platform
