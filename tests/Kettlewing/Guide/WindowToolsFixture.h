/*
 * Gives a test one set of fakes in shared pointers, so the tool under test and the test work on
 * the same objects. A tool's delayed steps go in through later(), stamped with the fake clock, and
 * only advance() runs them. Moving the clock directly leaves them waiting.
 */
#pragma once

#include "Platform/Fake/FakeAppMenus.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeKeyActivity.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The services the window tools share, faked, with delayed steps run when the test moves the
// clock past them and background work run at once.
struct WindowToolsFixture {
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    std::shared_ptr<FakeAppMenus> menus = std::make_shared<FakeAppMenus>();
    std::shared_ptr<FakeKeyActivity> keys = std::make_shared<FakeKeyActivity>();
    std::shared_ptr<FakePointerEvents> pointer = std::make_shared<FakePointerEvents>();
    std::shared_ptr<FakeSystemLog> log = std::make_shared<FakeSystemLog>();
    std::vector<std::pair<QString, QString>> toasts;

    struct Step {
        double at;
        std::function<void()> run;
    };
    std::vector<Step> steps;

    void later(double seconds, std::function<void()> step)
    {
        steps.push_back({clock->now() + seconds, std::move(step)});
    }
    // Moves the clock and runs every step that came due, in time order.
    void advance(double seconds)
    {
        const double until = clock->now() + seconds;
        // The earliest step is looked up afresh each round because a step may add others. With
        // advance(1), a step at 0.3 s that asks for 0.5 s more has its follow-up run at 0.8 s in
        // the same call.
        for (;;) {
            auto next = std::min_element(steps.begin(), steps.end(),
                                         [](const Step& a, const Step& b) { return a.at < b.at; });
            if (next == steps.end() || next->at > until) break;
            // Taken out before it runs, since a call to later() inside it can reallocate the
            // vector.
            Step step = std::move(*next);
            steps.erase(next);
            // A step can be overdue if the clock was moved directly, and the clock must not go
            // back for it.
            clock->set(std::max(clock->now(), step.at));
            step.run();
        }
        clock->set(until);
    }

    WindowToolsFixture()
    {
        apps->ownPid = 1;
        keys->now = [c = clock] { return c->now(); };
    }
};
