#include "Platform/Linux/X11PointerEvents.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {
struct Watch {
    std::function<void(const PointerEvent&)> listener;
    bool motion = false;
};
} // namespace

class X11PointerEvents::Connection : public QObject, public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> open(const QByteArray& display)
    {
        xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return nullptr;
        }
        const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
        // 2.2: raw events reach the root window also while another client holds a grab.
        auto* version =
            xinput && xinput->present
                ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
                : nullptr;
        const bool usable = version && version->major_version >= 2;
        std::free(version);
        if (!usable) {
            xcb_disconnect(c);
            return nullptr;
        }
        return std::shared_ptr<Connection>(new Connection(c, xinput->major_opcode));
    }

    ~Connection() override
    {
        // May go from inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        xcb_disconnect(m_c);
    }

    void add(const std::shared_ptr<Watch>& watch)
    {
        m_watches.push_back(watch);
        select();
    }
    // A watch was dropped: select less, or nothing.
    void dropped()
    {
        std::erase_if(m_watches, [](const auto& w) { return w.expired(); });
        select();
    }
    bool empty() const { return m_watches.empty(); }

private:
    Connection(xcb_connection_t* c, quint8 opcode) : m_c(c), m_opcode(opcode)
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        readButtonMap();
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
        m_poll.setInterval(fastPollMs);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    }

    // Fast while the pointer moves, slow once it has rested: a still pointer costs two wake-ups
    // a second, and a warp from rest is followed within half a second, then smoothly.
    static constexpr int fastPollMs = 16;
    static constexpr int restingPollMs = 500;
    static constexpr int pollsToRest = 30;

    void pollFast()
    {
        m_unchanged = 0;
        if (m_poll.isActive() && m_poll.interval() != fastPollMs) m_poll.setInterval(fastPollMs);
    }

    void poll()
    {
        const auto self = shared_from_this();
        auto* pointer = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
        if (!pointer) return;
        const QPointF at(pointer->root_x, pointer->root_y);
        std::free(pointer);
        scheduleRead();
        if (m_last == at) {
            if (++m_unchanged >= pollsToRest && m_poll.interval() != restingPollMs)
                m_poll.setInterval(restingPollMs);
            return;
        }
        m_last = at;
        pollFast();
        tell({{PointerEvent::Kind::motion, 0, at}});
    }

    void tell(const std::vector<PointerEvent>& batch)
    {
        // A listener may drop its own or another watch.
        const auto watches = m_watches;
        for (const PointerEvent& event : batch)
            for (const auto& weak : watches)
                if (auto w = weak.lock())
                    if (event.kind != PointerEvent::Kind::motion || w->motion) w->listener(event);
    }

    // Raw events name the physical button; a left-handed user's left click is physical button 3.
    void readButtonMap()
    {
        m_buttons.clear();
        auto* map = xcb_get_pointer_mapping_reply(m_c, xcb_get_pointer_mapping(m_c), nullptr);
        if (!map) return;
        const std::uint8_t* b = xcb_get_pointer_mapping_map(map);
        m_buttons.assign(b, b + xcb_get_pointer_mapping_map_length(map));
        std::free(map);
    }
    int logical(std::uint32_t physical) const
    {
        if (physical >= 1 && physical <= m_buttons.size()) return m_buttons[physical - 1];
        return int(physical);
    }

    void select()
    {
        bool motion = false;
        bool any = false;
        for (const auto& weak : m_watches)
            if (auto w = weak.lock()) {
                any = true;
                motion = motion || w->motion;
            }
        std::uint32_t bits = 0;
        if (any) bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        if (motion) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        // A warp (a keyboard pointer tool, xdotool, a window manager) moves the pointer without
        // any device event: while motion is wanted the position is also read, and told when it
        // changed.
        if (motion && !m_poll.isActive()) {
            m_last.reset();
            m_unchanged = 0;
            m_poll.start(fastPollMs);
        } else if (!motion) {
            m_poll.stop();
        }
        if (bits == m_selected) return;
        m_selected = bits;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
        xcb_input_xi_select_events(m_c, m_root, 1, &raw.head);
        xcb_flush(m_c);
        scheduleRead();
    }

    void scheduleRead()
    {
        if (m_readScheduled) return;
        m_readScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { read(); }, Qt::QueuedConnection);
    }

    void read()
    {
        // A listener that drops the last watch closes the connection; it goes after this returns.
        const auto self = shared_from_this();
        m_readScheduled = false;
        // Everything waiting is read first: a fast mouse sends hundreds of motions a second,
        // and one position per batch is all anyone draws.
        std::vector<PointerEvent> batch;
        bool moved = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
                if (reinterpret_cast<xcb_mapping_notify_event_t*>(e)->request == XCB_MAPPING_POINTER)
                    readButtonMap();
            } else if ((e->response_type & 0x7f) == XCB_GE_GENERIC) {
                auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(e);
                if (g->extension == m_opcode) {
                    if (g->event_type == XCB_INPUT_RAW_MOTION) {
                        moved = true;
                    } else if (g->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                               g->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
                        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(e);
                        batch.push_back({g->event_type == XCB_INPUT_RAW_BUTTON_PRESS
                                             ? PointerEvent::Kind::press
                                             : PointerEvent::Kind::release,
                                         logical(raw->detail),
                                         {}});
                    }
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(m_c)) {
            m_notifier->setEnabled(false);
            return;
        }
        if (batch.empty() && !moved) return;
        auto* pointer = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
        if (!pointer) return;
        const QPointF at(pointer->root_x, pointer->root_y);
        std::free(pointer);
        if (moved) {
            m_last = at;
            pollFast();
            batch.push_back({PointerEvent::Kind::motion, 0, at});
        }
        for (auto& event : batch)
            event.position = at;
        // The reply may have left events in xcb's queue, where the socket notifier can't see them.
        scheduleRead();
        tell(batch);
    }

    xcb_connection_t* m_c;
    quint8 m_opcode;
    xcb_window_t m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<std::weak_ptr<Watch>> m_watches;
    std::vector<std::uint8_t> m_buttons;
    std::uint32_t m_selected = 0;
    bool m_readScheduled = false;
    QTimer m_poll;
    std::optional<QPointF> m_last;
    int m_unchanged = 0;
};

struct X11PointerEvents::State {
    QByteArray display;
    std::shared_ptr<Connection> connection;
};

X11PointerEvents::X11PointerEvents(QByteArray display) : m_state(std::make_shared<State>())
{
    m_state->display = std::move(display);
}

X11PointerEvents::~X11PointerEvents() = default;

bool X11PointerEvents::isOpen() const
{
    return m_state->connection != nullptr;
}

std::shared_ptr<void> X11PointerEvents::watch(std::function<void(const PointerEvent&)> listener, bool motion)
{
    if (!m_state->connection) m_state->connection = Connection::open(m_state->display);
    if (!m_state->connection) return {};
    // The handle's deleter selects less; the last one closes the connection, so nothing at all
    // runs while nobody watches.
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<Connection> weakConnection = m_state->connection;
    std::shared_ptr<Watch> handle(
        new Watch{std::move(listener), motion}, [weakState, weakConnection](Watch* w) {
            delete w;
            auto c = weakConnection.lock();
            if (!c) return;
            c->dropped();
            if (auto state = weakState.lock(); state && c->empty() && state->connection == c)
                state->connection.reset();
        });
    m_state->connection->add(handle);
    return handle;
}
