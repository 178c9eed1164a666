#include "Platform/Linux/LinuxAppControl.h"

#include <QCoreApplication>
#include <QProcess>

bool LinuxAppControl::resetPermissionRecord(const QStringList&)
{
    return false;
}

bool LinuxAppControl::relaunchAfterExit()
{
    return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--after"), QString::number(QCoreApplication::applicationPid())});
}
