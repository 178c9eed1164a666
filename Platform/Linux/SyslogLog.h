#pragma once

#include "Platform/SystemLog.h"

// syslog(3), which the journal collects; also echoed to stderr for `make run`.
class SyslogLog : public SystemLog {
public:
    SyslogLog();
    void write(const QString& message) override;
};
