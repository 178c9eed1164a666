#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

// A wl_display connection of a backend's own, beside the one Qt has (or hasn't: the app runs on
// Xwayland): the compositor's globals read once, the first seat bound, and the events read on
// the main thread when the socket has some, never polled. Proxies made on it must go before it.
class WaylandConnection {
public:
    // None when no compositor answers.
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection();

    wl_display* display() const { return m_display; }
    // The first seat; null when the compositor offers none.
    wl_seat* seat() const { return m_seat; }
    // The global that `interface` names, bound at its version or the compositor's if lower;
    // null when not offered.
    void* bind(const wl_interface& interface) const;
    bool roundtrip();
    // Sends what is queued; false when the connection broke.
    bool flush();

    // From now on reads and dispatches the compositor's events as they arrive; `broke` runs once
    // when the connection fails, and nothing more is read.
    void watch(std::function<void()> broke);
    bool broken() const;

private:
    WaylandConnection() = default;
    void dispatch();
    void stop();

    struct Global {
        uint32_t name;
        QByteArray interface;
        uint32_t version;
    };
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_broke;
    bool m_broken = false;
};
