#include "Platform/AppMenus.h"
#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/KWinWindows.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/SwayWindows.h"
#include "Platform/Linux/X11IdleSuspend.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Platform.h"

namespace {
// The main thread waits this long at most, in seconds.
constexpr double frontWindowDeadline = 0.3;
} // namespace

namespace Platform {
std::shared_ptr<RunningApps> makeRunningApps()
{
    // Under Xwayland the X server shows only other X clients: the compositor's own interface lists
    // every window where it has one. The app's own windows are X ones still.
    auto x11 = std::make_shared<X11RunningApps>();
    if (!SessionType::isWayland()) return x11;
    const QByteArray swaySocket = qgetenv("SWAYSOCK");
    if (SessionType::desktop() == SessionType::Desktop::wlroots && !swaySocket.isEmpty())
        return std::make_shared<SwayWindows>(swaySocket, x11);
    if (SessionType::desktop() == SessionType::Desktop::kde)
        return std::make_shared<KWinWindows>(
            QDBusConnection::sessionBus(),
            QString::fromStdString(EngineModule::besideProgram(KWinWindows::scriptFile).string()), x11);
    // No window manager of X tells which native Wayland window is in front: the accessibility
    // tree's active window does.
    x11->setFrontWindowElsewhere([]() -> std::optional<DesktopWindow> {
        const auto active = Platform::get<AppMenus>().activeWindow(frontWindowDeadline);
        if (!active) return std::nullopt;
        DesktopWindow w;
        w.pid = active->pid;
        w.title = active->title;
        return w;
    });
    return x11;
}

void installLinuxAwake()
{
    install<PowerAssertion>(std::make_shared<DBusPowerAssertion>(
        DBusPowerAssertion::Bus(&QDBusConnection::systemBus),
        DBusPowerAssertion::Bus(&QDBusConnection::sessionBus), [] { return X11IdleSuspend::hold(); }));
    install<RunningApps>(makeRunningApps());
}
} // namespace Platform
