/*
 * Passes pointer events from the test to its listeners, on the calling thread and before send
 * returns. The caller of watch owns the handle and the list keeps only weak references, so
 * dropping the handle ends the watch.
 */
#pragma once

#include "Platform/PointerEvents.h"

#include <algorithm>
#include <vector>

// Hands what the test sends to every watch whose handle is still held.
class FakePointerEvents : public PointerEvents {
public:
    std::shared_ptr<void> watch(std::function<void(const PointerEvent&)> listener, bool motion) override
    {
        auto handle = std::make_shared<Watch>(Watch{std::move(listener), motion});
        m_watches.push_back(handle);
        return handle;
    }

    void send(const PointerEvent& event)
    {
        // A listener may start a watch, which can move the vector's storage, so the loop runs over
        // a copy; the new watch first hears the next event.
        const auto current = m_watches;
        for (const auto& weak : current)
            if (auto w = weak.lock())
                if (event.kind != PointerEvent::Kind::motion || w->motion) w->listener(event);
    }
    void press(QPointF at, int button = 1) { send({PointerEvent::Kind::press, button, at}); }
    void release(QPointF at, int button = 1) { send({PointerEvent::Kind::release, button, at}); }
    void move(QPointF to) { send({PointerEvent::Kind::motion, 0, to}); }

    int watching() const
    {
        // Ended watches stay in the list as expired entries, so its size would count too many.
        return int(
            std::count_if(m_watches.begin(), m_watches.end(), [](const auto& w) { return !w.expired(); }));
    }
    bool watchingMotion() const
    {
        return std::any_of(m_watches.begin(), m_watches.end(), [](const auto& w) {
            auto s = w.lock();
            return s && s->motion;
        });
    }

private:
    struct Watch {
        std::function<void(const PointerEvent&)> listener;
        bool motion;
    };
    std::vector<std::weak_ptr<Watch>> m_watches;
};
