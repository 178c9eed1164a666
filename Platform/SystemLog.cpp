/*
 * Writes log lines to standard error when no other backend serves, so messages still come out.
 */
#include "Platform/SystemLog.h"

#include "Platform/Platform.h"

#include <cstdio>

namespace {
class StderrLog : public SystemLog {
public:
    void write(const QString& message) override
    {
        // The message is an argument, not the format, so a percent sign in it prints as it is.
        std::fprintf(stderr, "%s%s\n", prefix, message.toUtf8().constData());
    }
};
} // namespace

std::shared_ptr<SystemLog> SystemLog::unavailable()
{
    return std::make_shared<StderrLog>();
}

void systemLog(const QString& message)
{
    Platform::get<SystemLog>().write(message);
}
