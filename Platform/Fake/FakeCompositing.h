/*
 * Plays a desktop whose compositor a test turns on and off. `set` stores the new state first and
 * then notifies, so a watcher that asks `active` sees the new answer.
 */
#pragma once

#include "Platform/Compositing.h"

#include <vector>

class FakeCompositing : public Compositing {
public:
    bool active() override { return blending; }
    bool blending = true;
    bool nested() const override { return nesting; }
    bool nesting = false;

    std::shared_ptr<void> watch(std::function<void()> changed) override
    {
        auto handle = std::make_shared<std::function<void()>>(std::move(changed));
        m_watchers.push_back(handle);
        return handle;
    }
    // A compositor starts or stops: every live watch hears of it.
    void set(bool on)
    {
        blending = on;
        // Iterates over a copy, because a callback may add a watch and so reallocate the member
        // vector.
        const auto watchers = m_watchers;
        for (const auto& w : watchers)
            if (auto f = w.lock()) (*f)();
    }
    int watchers() const
    {
        int n = 0;
        // Expired entries stay in the vector, so its size would overcount.
        for (const auto& w : m_watchers)
            n += w.expired() ? 0 : 1;
        return n;
    }

private:
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
};
