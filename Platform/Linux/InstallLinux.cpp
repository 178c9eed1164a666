#include "Platform/Linux/InstallLinux.h"

#include "Platform/Linux/X11SessionProbe.h"

#include <QtGlobal>

namespace Platform {
QString graphicalSessionProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("Kettlewing needs a graphical (X11) session: DISPLAY is not set.");
    if (!X11SessionProbe(display).displayReachable())
        return QStringLiteral("Kettlewing needs a graphical (X11) session: no X server answers on %1.")
            .arg(QString::fromLocal8Bit(display));
    return {};
}

void installLinuxBackends()
{
    installLinuxCore();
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
