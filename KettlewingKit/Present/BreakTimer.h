#pragma once

#include <QString>

// The timing of a break: when it ends, how much is left, and the clock text. Times are seconds
// since 1970 (the Clock service's).
struct BreakTimer {
    double ends = 0;

    // A break of `minutes` from `from`.
    static BreakTimer starting(double minutes, double from) { return BreakTimer{from + minutes * 60}; }

    // Never below zero.
    double remaining(double at) const;
    bool finished(double at) const { return remaining(at) == 0; }
    // Moves the end by `minutes`, never to less than a minute from `now`.
    void adjust(double minutes, double now);

    // "m:ss" below an hour, "h:mm:ss" from an hour on; seconds rounded up, so a fresh break of
    // ten minutes reads 10:00 and the last fraction of a second reads 0:01.
    static QString clock(double seconds);

    friend bool operator==(const BreakTimer&, const BreakTimer&) = default;
};
