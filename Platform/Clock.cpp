/*
 * Even the fallback tells real time, with fractions of a second; it can jump when the system time
 * is set.
 */
#include "Platform/Clock.h"

#include <chrono>

namespace {
class SystemClock : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
};
} // namespace

std::shared_ptr<Clock> Clock::unavailable()
{
    return std::make_shared<SystemClock>();
}
