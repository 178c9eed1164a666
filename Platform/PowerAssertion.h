#pragma once

#include <QString>
#include <functional>
#include <memory>

// Keeps the computer from sleeping when idle while an assertion is held, and, when asked,
// the display from blanking too. The keep-awake controller holds at most one at a time.
class PowerAssertion {
public:
    // One held assertion: taken when made, given back exactly once by `release()` or by
    // destruction, whichever comes first.
    class Hold {
    public:
        virtual ~Hold() = default;
        // True from a successful take until `release()`, or until the system refuses it late.
        virtual bool held() const = 0;
        // Which kind was asked for; fixed when taken.
        virtual bool keepsDisplayOn() const = 0;
        // Gives the assertion back; does nothing when it is no longer held.
        virtual void release() = 0;
    };

    // Called at most once, on the main thread, when the system refuses an assertion after
    // `take` returned it (the answer comes later), or when the late answers keep only part of
    // what was asked (the hold stays held); never after the hold is released or gone.
    using RefusedHandler = std::function<void(const QString& problem)>;

    virtual ~PowerAssertion() = default;

    // Asks the system to stay awake with `reason` as the name it lists the assertion under.
    // Returns nothing when the system refuses at once, with a worded `problem` for the user;
    // a hold that keeps only part of what was asked (the screen, not the computer) comes with
    // a `problem` too.
    virtual std::unique_ptr<Hold> take(const QString& reason, bool keepDisplayOn, RefusedHandler onRefused,
                                       QString* problem) = 0;

    // Refuses every request with a worded problem: no power service is reachable.
    static std::shared_ptr<PowerAssertion> unavailable();

    // The problem shown when no service keeps the computer awake.
    static QString noServiceProblem();
    // The problem shown when only the screen is kept on: the system refused the assertion that
    // keeps the computer from sleeping. Worded for whether the screen was asked for too.
    static QString onlyTheScreenProblem(bool keepDisplayOn);
};
