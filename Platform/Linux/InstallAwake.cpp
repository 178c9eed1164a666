#include "Platform/AppMenus.h"
#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11IdleSuspend.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Platform.h"

namespace {
// The main thread waits this long at most, in seconds.
constexpr double frontWindowDeadline = 0.3;
} // namespace

namespace Platform {
void installLinuxAwake()
{
    install<PowerAssertion>(std::make_shared<DBusPowerAssertion>(
        DBusPowerAssertion::Bus(&QDBusConnection::systemBus),
        DBusPowerAssertion::Bus(&QDBusConnection::sessionBus), [] { return X11IdleSuspend::hold(); }));
    auto apps = std::make_shared<X11RunningApps>();
    // No window manager of X tells which native Wayland window is in front: the accessibility
    // tree's active window does.
    if (SessionType::isWayland())
        apps->setFrontWindowElsewhere([]() -> std::optional<DesktopWindow> {
            const auto active = Platform::get<AppMenus>().activeWindow(frontWindowDeadline);
            if (!active) return std::nullopt;
            DesktopWindow w;
            w.pid = active->pid;
            w.title = active->title;
            return w;
        });
    install<RunningApps>(std::move(apps));
}
} // namespace Platform
