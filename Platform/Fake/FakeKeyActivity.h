#pragma once

#include "Platform/KeyActivity.h"

#include <functional>

// Key-downs the test reports, at times on its own clock.
class FakeKeyActivity : public KeyActivity {
public:
    std::shared_ptr<void> watch() override
    {
        auto handle = std::make_shared<int>(0);
        m_watch = handle;
        return handle;
    }
    std::optional<double> secondsSinceKeyDown() override
    {
        if (m_watch.expired() || !m_lastKeyDown || !now) return std::nullopt;
        return now() - *m_lastKeyDown;
    }

    // The clock the answers are measured on.
    std::function<double()> now;
    void keyDown(double at) { m_lastKeyDown = at; }
    bool watching() const { return !m_watch.expired(); }

private:
    std::weak_ptr<void> m_watch;
    std::optional<double> m_lastKeyDown;
};
