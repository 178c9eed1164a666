#include "Platform/Linux/SessionType.h"

#include <QString>
#include <QtGlobal>

bool SessionType::isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
