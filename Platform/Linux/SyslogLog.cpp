/*
 * Writes each message, with `prefix` in front, as the same line to syslog and standard error.
 */
#include "Platform/Linux/SyslogLog.h"

#include <cstdio>
#include <syslog.h>

SyslogLog::SyslogLog()
{
    ::openlog("kettlewing", LOG_PID, LOG_USER);
}

void SyslogLog::write(const QString& message)
{
    const QByteArray line = QByteArray(prefix) + message.toUtf8();
    ::syslog(LOG_NOTICE, "%s", line.constData());
    std::fprintf(stderr, "%s\n", line.constData());
}
