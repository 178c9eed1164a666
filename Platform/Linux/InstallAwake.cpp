#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/SwayWindows.h"
#include "Platform/Linux/X11IdleSuspend.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Platform.h"

namespace Platform {
std::shared_ptr<RunningApps> makeRunningApps()
{
    // Under Xwayland the X server shows only other X clients: the compositor's own interface lists
    // every window. The app's own windows are X ones still.
    auto x11 = std::make_shared<X11RunningApps>();
    if (!SessionType::isWayland()) return x11;
    const QByteArray swaySocket = qgetenv("SWAYSOCK");
    if (SessionType::desktop() == SessionType::Desktop::wlroots && !swaySocket.isEmpty())
        return std::make_shared<SwayWindows>(swaySocket, x11);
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
