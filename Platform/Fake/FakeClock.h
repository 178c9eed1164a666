#pragma once

#include "Platform/Clock.h"

// A clock that moves only when the test says so.
class FakeClock : public Clock {
public:
    explicit FakeClock(double start = 1'800'000'000.0) : m_now(start) {}
    double now() const override { return m_now; }
    void set(double t) { m_now = t; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};
