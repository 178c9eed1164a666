// A ScreenCast backend for the real xdg-desktop-portal frontend, written from the published
// backend interface (org.freedesktop.impl.portal.ScreenCast); see ScreenCastBackend.h.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/prctl.h>
#include <thread>

namespace castbackend {
// One entry of Start's streams, a(ua{sv}), and a (ii) of its properties.
struct Stream {
    uint node = 0;
    QVariantMap properties;
};
struct Pair {
    int a = 0, b = 0;
};
QDBusArgument& operator<<(QDBusArgument& arg, const Stream& s)
{
    arg.beginStructure();
    arg << s.node << s.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Stream& s)
{
    arg.beginStructure();
    arg >> s.node >> s.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const Pair& p)
{
    arg.beginStructure();
    arg << p.a << p.b;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Pair& p)
{
    arg.beginStructure();
    arg >> p.a >> p.b;
    arg.endStructure();
    return arg;
}
} // namespace castbackend
Q_DECLARE_METATYPE(castbackend::Stream)
Q_DECLARE_METATYPE(castbackend::Pair)

// The PipeWire side: a driver stream whose each cycle sends the newest picture.
struct State {
    std::function<QImage()> screen;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::mutex mutex;
    std::condition_variable changed;
    QImage latest;
    std::atomic<bool> stopping{false};
    std::atomic<int> started{0};
    std::atomic<quint64> sent{0};
    std::thread grabber;
    QSize size;

    ~State()
    {
        stopping = true;
        if (grabber.joinable()) grabber.join();
        if (loop) pw_thread_loop_stop(loop);
        if (stream) pw_stream_destroy(stream);
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    static void process(void* data)
    {
        auto* s = static_cast<State*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        QImage picture;
        {
            std::lock_guard lock(s->mutex);
            picture = s->latest;
        }
        const int stride = s->size.width() * 4;
        if (d.data && !picture.isNull() && picture.size() == s->size &&
            d.maxsize >= uint32_t(stride * s->size.height())) {
            for (int y = 0; y < s->size.height(); ++y)
                std::memcpy(static_cast<uchar*>(d.data) + std::size_t(y) * stride, picture.constScanLine(y),
                            std::size_t(stride));
            d.chunk->offset = 0;
            d.chunk->stride = stride;
            d.chunk->size = uint32_t(stride * s->size.height());
            ++s->sent;
        } else {
            d.chunk->size = 0;
        }
        pw_stream_queue_buffer(s->stream, b);
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* s = static_cast<State*>(data);
        if (!param || id != SPA_PARAM_Format) return;
        const int stride = s->size.width() * 4;
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->size.height()), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(s->stream, params, 1);
    }

    // The stream's node, made at the first start: 0 when PipeWire refused.
    uint node()
    {
        pw_thread_loop_lock(loop);
        // PipeWire starts with the portal, after this backend.
        if (!core) core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            pw_thread_loop_unlock(loop);
            std::fputs("KettlewingTestCastPortal: PipeWire doesn't answer\n", stderr);
            return 0;
        }
        if (!stream) {
            stream = pw_stream_new(
                core, "kettlewing-test-cast",
                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.param_changed = paramChanged;
                e.process = process;
                return e;
            }();
            pw_stream_add_listener(stream, &listener, &events, this);
            uint8_t buffer[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            const spa_rectangle rect{uint32_t(size.width()), uint32_t(size.height())};
            const spa_fraction rate{0, 1}, most{30, 1}, least{1, 1};
            const spa_pod* params[1];
            params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                SPA_POD_Rectangle(&rect), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate),
                SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most)));
            pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        }
        pw_thread_loop_unlock(loop);
        // The node gets its id once PipeWire has made it.
        for (int i = 0; i < 500; ++i) {
            pw_thread_loop_lock(loop);
            const uint id = pw_stream_get_node_id(stream);
            pw_thread_loop_unlock(loop);
            if (id != SPA_ID_INVALID) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    void grab()
    {
        while (!stopping) {
            QImage picture = screen().convertToFormat(QImage::Format_RGB32);
            if (picture.size() != size) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            {
                std::lock_guard lock(mutex);
                latest = std::move(picture);
            }
            pw_thread_loop_lock(loop);
            if (stream) pw_stream_trigger_process(stream);
            pw_thread_loop_unlock(loop);
        }
    }
};

namespace {
class Backend : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)
public:
    explicit Backend(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    uint sourceTypes() const { return 1; }
    uint cursorModes() const { return 3; }
    uint version() const { return 4; }

public slots:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap&,
                       QVariantMap& results)
    {
        results = {};
        return 0;
    }
    uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath&, const QString&,
                       const QVariantMap& options, QVariantMap& results)
    {
        results = {};
        // Monitors only, as the wlroots backend.
        return options.value(QStringLiteral("types"), 1u).toUInt() & 1u ? 0 : 2;
    }
    uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&,
               const QVariantMap&, QVariantMap& results)
    {
        const uint node = m_state->node();
        if (!node) return 2;
        ++m_state->started;
        castbackend::Stream s;
        s.node = node;
        s.properties = {{QStringLiteral("position"), QVariant::fromValue(castbackend::Pair{0, 0})},
                        {QStringLiteral("size"), QVariant::fromValue(castbackend::Pair{
                                                     m_state->size.width(), m_state->size.height()})},
                        {QStringLiteral("source_type"), 1u}};
        results = {{QStringLiteral("streams"), QVariant::fromValue(QList<castbackend::Stream>{s})}};
        return 0;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace

// The picture of the compositor's whole output, as grim reads it, uncompressed.
QImage screen()
{
    QProcess grim;
    grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    if (!grim.waitForFinished(5000)) return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

// Started by the test in the session's environment; says "ready" on its output once the portal
// can find it, and ends with the session's bus.
int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<castbackend::Stream>();
    qDBusRegisterMetaType<QList<castbackend::Stream>>();
    qDBusRegisterMetaType<castbackend::Pair>();
    pw_init(&argc, &argv);
    auto state = std::make_shared<State>();
    state->screen = screen;
    state->size = screen().size();
    if (state->size.isEmpty()) {
        std::fputs("KettlewingTestCastPortal: grim took no picture\n", stderr);
        return 1;
    }
    state->loop = pw_thread_loop_new("kettlewing-test-cast", nullptr);
    state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
    pw_thread_loop_start(state->loop);
    state->grabber = std::thread([s = state.get()] { s->grab(); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    Backend backend(state);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerService(QStringLiteral("org.kettlewing.test.ScreenCastPortal"))) {
        std::fputs("KettlewingTestCastPortal: the session bus refused its name\n", stderr);
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The bus goes with the session.
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, &app, [&] {
        if (!QDBusConnection::sessionBus().isConnected()) app.quit();
    });
    alive.start(500);
    const int status = app.exec();
    state.reset();
    return status;
}

#include "ScreenCastPortal.moc"
