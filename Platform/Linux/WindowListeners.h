#pragma once

#include "Platform/RunningApps.h"

#include <memory>
#include <vector>

// The listeners of one backend's window watch. The handle `add` gives keeps its listener, and
// `keep` (the shared connection or subscription), alive; the listener goes when the handle does.
class WindowListeners {
public:
    // A listener may drop any handle, its own too, while it is told something.
    template <typename F> void tell(F f) const
    {
        const auto current = m_listeners;
        for (const auto& weak : current)
            if (auto e = weak.lock()) f(*e);
    }

    std::shared_ptr<void> add(WindowEvents events, std::shared_ptr<void> keep)
    {
        struct Handle {
            std::shared_ptr<WindowEvents> events;
            std::shared_ptr<void> keep;
        };
        auto handle = std::make_shared<Handle>(
            Handle{std::make_shared<WindowEvents>(std::move(events)), std::move(keep)});
        std::erase_if(m_listeners, [](const auto& weak) { return weak.expired(); });
        m_listeners.push_back(handle->events);
        return handle;
    }

private:
    std::vector<std::weak_ptr<WindowEvents>> m_listeners;
};
