/*
 * Measures how long ago a key went down by listening for raw key presses on a private X
 * connection. watch opens the connection and hands out a shared token; the object itself holds
 * only a weak reference, so the connection closes with the last token. Both the socket notifier
 * and secondsSinceKeyDown empty the event queue through drain, which stamps the time of a press.
 */
#include "Platform/Linux/X11KeyActivity.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

struct X11KeyActivity::Listener {
    xcb_connection_t* connection = nullptr;
    quint8 opcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QElapsedTimer clock;
    // Milliseconds on clock, which starts in watch; empty until the first press arrives.
    std::optional<qint64> lastPressMs;

    ~Listener()
    {
        // The notifier goes first because it watches the file descriptor that xcb_disconnect
        // closes.
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }

    void drain()
    {
        if (!connection) return;
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
            // The top bit only marks events that a client sent with SendEvent, so it is masked off
            // before the comparison.
            if ((e->response_type & 0x7f) == XCB_GE_GENERIC) {
                auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(e);
                if (g->extension == opcode && g->event_type == XCB_INPUT_RAW_KEY_PRESS)
                    lastPressMs = clock.elapsed();
            }
            std::free(e);
        }
    }
};

X11KeyActivity::X11KeyActivity(QByteArray display) : m_display(std::move(display)) {}
X11KeyActivity::~X11KeyActivity() = default;

std::shared_ptr<void> X11KeyActivity::watch()
{
    if (auto existing = m_listener.lock()) return existing;
    xcb_connection_t* c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return {};
    }
    auto listener = std::make_shared<Listener>();
    // From here on the listener owns the connection, so each early return below closes it through
    // the destructor.
    listener->connection = c;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present) return {};
    auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr);
    const bool ok = version && version->major_version >= 2;
    std::free(version);
    if (!ok) return {};
    listener->opcode = xinput->major_opcode;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    xcb_input_xi_select_events(c, root, 1, &raw.head);
    xcb_flush(c);
    listener->clock.start();
    listener->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    // A raw pointer, because a shared one held by the notifier's own connection would keep the
    // listener alive for good.
    Listener* self = listener.get();
    QObject::connect(listener->notifier.get(), &QSocketNotifier::activated, [self] { self->drain(); });
    m_listener = listener;
    return listener;
}

std::optional<double> X11KeyActivity::secondsSinceKeyDown()
{
    const auto listener = m_listener.lock();
    if (!listener) return std::nullopt;
    // Presses the server sent since the last turn of the event loop count too.
    xcb_flush(listener->connection);
    listener->drain();
    if (!listener->lastPressMs) return std::nullopt;
    // A press stamped at 1500 and asked about at 4000 gives 2.5.
    return double(listener->clock.elapsed() - *listener->lastPressMs) / 1000.0;
}
