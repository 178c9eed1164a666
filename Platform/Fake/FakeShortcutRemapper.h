#pragma once

#include "Platform/ShortcutRemapper.h"

#include <functional>
#include <utility>

// Holds the combinations it was given; press() asks `decide` as a real press would.
class FakeShortcutRemapper : public ShortcutRemapper {
public:
    std::vector<Shortcut> taken;
    Decide decide;
    bool running = false;
    int starts = 0;
    int stops = 0;
    QString error;
    std::optional<QString> frontApp;

    QString start(const std::vector<Shortcut>& from, Decide d) override
    {
        ++starts;
        taken = from;
        decide = std::move(d);
        running = error.isEmpty();
        return error;
    }
    void stop() override
    {
        ++stops;
        running = false;
        taken.clear();
        decide = nullptr;
    }
    bool isRunning() const override { return running; }
    bool send(const Shortcut& combination) override
    {
        sent.push_back(combination);
        return canSend;
    }
    std::vector<Shortcut> sent;
    bool canSend = true;

    // Set: the desktop's word on the keys comes later, when `answerSending` gives it.
    bool answersLater = false;
    std::vector<std::function<void(bool)>> sending;
    void sendThen(const Shortcut& combination, std::function<void(bool)> done) override
    {
        if (!answersLater) return ShortcutRemapper::sendThen(combination, std::move(done));
        sent.push_back(combination);
        sending.push_back(std::move(done));
    }
    void answerSending(bool taken)
    {
        for (auto& done : std::exchange(sending, {}))
            done(taken);
    }

    // Set: the desktop asks first, and `answer` gives its answer to whoever waits.
    bool asks = false;
    std::vector<std::function<void(bool)>> waiting;
    bool desktopDecides() const override { return asks; }
    void whenReady(std::function<void(bool)> done) override
    {
        if (asks)
            waiting.push_back(std::move(done));
        else
            done(true);
    }
    void answer(bool ready)
    {
        for (auto& done : std::exchange(waiting, {}))
            done(ready);
    }

    std::optional<Shortcut> press(Shortcut s) const
    {
        return running && decide ? decide(s.keyCode, s.modifiers, frontApp) : std::nullopt;
    }
};
