#include "Platform/Linux/DBusPowerAssertion.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/X11IdleSuspend.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxAwake()
{
    install<PowerAssertion>(std::make_shared<DBusPowerAssertion>(
        DBusPowerAssertion::Bus(&QDBusConnection::systemBus),
        DBusPowerAssertion::Bus(&QDBusConnection::sessionBus), [] { return X11IdleSuspend::hold(); }));
    install<RunningApps>(std::make_shared<X11RunningApps>());
}
} // namespace Platform
