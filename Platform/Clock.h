#pragma once

#include <memory>

// Wall-clock time. Code that decides by the clock asks this, so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual double now() const = 0;

    // The system clock: time always exists, so the default is the real one.
    static std::shared_ptr<Clock> unavailable();
};

// Seconds between 1970-01-01 and 2001-01-01, the reference date of stored dates.
inline constexpr double referenceDateOffset = 978307200.0;
