/*
 * Keeps a presence flag and calls the watchers on every set(), even when the value is unchanged.
 */
#pragma once

#include "Platform/TrayHost.h"

#include <vector>

class FakeTrayHost : public TrayHost {
public:
    bool present() override { return running; }
    bool running = false;

    std::shared_ptr<void> watch(std::function<void()> changed) override
    {
        auto handle = std::make_shared<std::function<void()>>(std::move(changed));
        m_watchers.push_back(handle);
        return handle;
    }
    // A tray host starts or stops: every live watch hears of it.
    void set(bool on)
    {
        running = on;
        // Loops over a copy because a callback may call watch(), which appends to m_watchers.
        const auto watchers = m_watchers;
        for (const auto& w : watchers)
            if (auto f = w.lock()) (*f)();
    }

private:
    // Weak, so dropping the handle ends the watch.
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
};
