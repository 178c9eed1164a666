/*
 * Opens a Wayland connection, collects the compositor's globals and feeds later events to the
 * listeners of the proxies made on it. open() does one blocking roundtrip; after watch(), a socket
 * notifier calls dispatch() whenever there is something to read. A failure found in dispatch() or
 * flush() ends in stop(), which silences the notifier and reports once.
 */
#include "Platform/Linux/WaylandConnection.h"

#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <wayland-client.h>

std::unique_ptr<WaylandConnection> WaylandConnection::open()
{
    std::unique_ptr<WaylandConnection> c(new WaylandConnection);
    c->m_display = wl_display_connect(nullptr);
    if (!c->m_display) return nullptr;
    c->m_registry = wl_display_get_registry(c->m_display);
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
                static_cast<WaylandConnection*>(data)->m_globals.push_back({name, interface, version});
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(c->m_registry, &listener, c.get());
    // The globals are announced during this roundtrip, so bind() finds nothing before it.
    if (!c->roundtrip()) return nullptr;
    c->m_seat = static_cast<wl_seat*>(c->bind(wl_seat_interface));
    return c;
}

WaylandConnection::~WaylandConnection()
{
    // The notifier goes before the disconnect closes its descriptor, and the proxies before their
    // display.
    m_notifier.reset();
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

void* WaylandConnection::bind(const wl_interface& interface) const
{
    const auto it = std::find_if(m_globals.begin(), m_globals.end(),
                                 [&](const Global& g) { return g.interface == interface.name; });
    if (it == m_globals.end()) return nullptr;
    // Asking for more than either side knows is a protocol error: offered 7 and known 5 binds 5.
    return wl_registry_bind(m_registry, it->name, &interface,
                            std::min<uint32_t>(it->version, uint32_t(interface.version)));
}

bool WaylandConnection::roundtrip()
{
    return wl_display_roundtrip(m_display) >= 0;
}

bool WaylandConnection::flush()
{
    // EAGAIN means the socket is full; the rest stays queued for a later flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) stop();
    return !broken();
}

void WaylandConnection::watch(std::function<void()> broke)
{
    m_broke = std::move(broke);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
}

bool WaylandConnection::broken() const
{
    return m_broken || wl_display_get_error(m_display) != 0;
}

void WaylandConnection::dispatch()
{
    // Reading can't be prepared while events are still queued, so those are dispatched first.
    while (wl_display_prepare_read(m_display) != 0)
        if (wl_display_dispatch_pending(m_display) < 0) return stop();
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) return stop();
    // Sends the requests that the listeners just made.
    flush();
}

void WaylandConnection::stop()
{
    // Set before the callback runs, so a failure met inside it can't report again.
    if (m_broken) return;
    m_broken = true;
    // Called from the notifier's own signal: it goes once the signal returns.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_broke) m_broke();
}
