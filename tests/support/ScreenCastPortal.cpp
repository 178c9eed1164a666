// A ScreenCast backend for the real xdg-desktop-portal frontend, written from the published
// backend interface (org.freedesktop.impl.portal.ScreenCast); see ScreenCastBackend.h.

#include "wlr-screencopy-unstable-v1-client-protocol.h"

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
#include <map>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

namespace castbackend {
// One entry of Start's streams, a(ua{sv}), and a (ii) of its properties.
struct Stream {
    uint node = 0;
    QVariantMap properties;
};
struct Pair {
    int a = 0, b = 0;
};
// Fields go out in the order of the D-Bus signature, and the reading operator below has to take
// them in the same order. Registering the type with QtDBus needs both directions.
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

struct State;
// One driver stream whose each cycle sends the newest picture, in one format.
struct Cast {
    // Not owned. The State owns this Cast and destroys the stream before the Cast goes, so the
    // callbacks can follow the pointer.
    State* state = nullptr;
    spa_video_format format = SPA_VIDEO_FORMAT_BGRx;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::atomic<bool> streaming{false};
};

// The PipeWire side: a stream for each format asked for, made at its first start.
struct State {
    std::function<QImage()> screen;
    // Its lock guards core, casts and every stream call made while the loop runs. The main thread
    // (node()) and the grabber both take it.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    // Entries stay until the State goes. They are held by pointer because PipeWire keeps the
    // address of the Cast and of the listener inside it, which therefore must not move.
    std::map<spa_video_format, std::unique_ptr<Cast>> casts;
    // What the next start casts, and how often the chooser's steps were asked.
    std::atomic<spa_video_format> offered{SPA_VIDEO_FORMAT_BGRx};
    std::atomic<uint> selected{0}, started{0};
    // Guards latest alone, which the grabber writes and process() reads.
    std::mutex mutex;
    std::condition_variable changed;
    QImage latest;
    std::atomic<bool> stopping{false};
    std::atomic<quint64> sent{0};
    // Pictures taken only while a consumer streams, at most 30 a second, as xdg-desktop-portal-wlr
    // takes them (the screencopy source's way).
    bool onlyWhileStreaming = false;
    std::thread grabber;
    // Set once in main before the loop and the grabber start, and read without a lock from then
    // on. Buffers and the offered format are built from it, so it must not change later.
    QSize size;

    ~State()
    {
        // The order matters. The grabber takes the loop's lock and triggers the streams, so it is
        // joined first; then the loop is stopped so that no callback runs while streams are
        // destroyed; then come the core, the context and the loop they live on. The null checks
        // cover a main that returned before PipeWire was set up.
        stopping = true;
        if (grabber.joinable()) grabber.join();
        if (loop) pw_thread_loop_stop(loop);
        for (auto& [format, cast] : casts)
            pw_stream_destroy(cast->stream);
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    // One cycle of a stream: takes a free buffer, fills it with the newest picture and queues it
    // again. It runs on the loop's thread, as the stream isn't connected with the real-time flag,
    // so the lock, the conversion and the copying are acceptable here.
    static void process(void* data)
    {
        auto* cast = static_cast<Cast*>(data);
        State* s = cast->state;
        pw_buffer* b = pw_stream_dequeue_buffer(cast->stream);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        QImage picture;
        {
            std::lock_guard lock(s->mutex);
            // Only a reference is taken under the lock, as QImage shares its pixels. The grabber
            // replaces latest as a whole and doesn't draw into it, so this picture stays intact
            // after the lock is released.
            picture = s->latest;
        }
        // RGB32 lies in memory as B, G, R, X on a little-endian machine, which is BGRx already;
        // only RGBx needs its bytes put in another order.
        if (cast->format == SPA_VIDEO_FORMAT_RGBx) picture = picture.convertToFormat(QImage::Format_RGBX8888);
        // Both formats take 4 bytes a pixel and rows are packed: 1280 pixels give a stride of
        // 5120, and 720 such rows 3686400 bytes.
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
            // With no picture yet, or one that doesn't fit, the buffer still goes back, marked
            // empty; keeping it would use up the stream's few buffers.
            d.chunk->size = 0;
        }
        pw_stream_queue_buffer(cast->stream, b);
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        // Called on the loop's thread. A pause or a disconnect clears the flag just as streaming
        // sets it.
        static_cast<Cast*>(data)->streaming = state == PW_STREAM_STATE_STREAMING;
    }

    bool streaming()
    {
        // Walks casts, which node() may be adding to, so the caller holds the loop's lock; grab()
        // goes through locked() for that.
        for (const auto& [format, cast] : casts)
            if (cast->streaming) return true;
        return false;
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* cast = static_cast<Cast*>(data);
        State* s = cast->state;
        // A null param means the format was cleared, and then there are no buffers to describe.
        if (!param || id != SPA_PARAM_Format) return;
        const int stride = s->size.width() * 4;
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1];
        // Answers the agreed format with the buffers to use: 4 by preference, between 2 and 8,
        // each one block large enough for a whole picture. The data type is a bit mask, and only
        // the memfd bit is set, which keeps the pictures in shared memory and out of DMA-BUFs.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->size.height()), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        pw_stream_update_params(cast->stream, params, 1);
    }

    // The node of the stream of the format offered, made at its first start: 0 when PipeWire
    // refused.
    uint node()
    {
        // Read once, so that an Offer arriving meanwhile can't give the map's key and the stream
        // different formats.
        const spa_video_format format = offered;
        pw_thread_loop_lock(loop);
        // PipeWire starts with the portal, after this backend.
        if (!core) core = pw_context_connect(context, nullptr, 0);
        // core stays null after a refusal, so the next Start tries to connect again.
        if (!core) {
            pw_thread_loop_unlock(loop);
            std::fputs("KettlewingTestCastPortal: PipeWire doesn't answer\n", stderr);
            return 0;
        }
        // Creates an empty entry for a format not seen before. A later start of the same format
        // finds the entry filled and reuses its stream and node.
        std::unique_ptr<Cast>& cast = casts[format];
        if (!cast) {
            cast = std::make_unique<Cast>();
            cast->state = this;
            cast->format = format;
            cast->stream = pw_stream_new(
                core, "kettlewing-test-cast",
                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            // Static because PipeWire keeps a pointer to the table, not a copy, for as long as the
            // listener is attached.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = stateChanged;
                e.param_changed = paramChanged;
                e.process = process;
                return e;
            }();
            pw_stream_add_listener(cast->stream, &cast->listener, &events, cast.get());
            uint8_t buffer[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            const spa_rectangle rect{uint32_t(size.width()), uint32_t(size.height())};
            // A frame rate of 0/1 stands for a variable rate: pictures come when they are
            // triggered. The maximum is negotiable between 1 and 30 a second.
            const spa_fraction rate{0, 1}, most{30, 1}, least{1, 1};
            const spa_pod* params[1];
            params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&rect),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
                SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most)));
            pw_stream_connect(cast->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        }
        pw_stream* stream = cast->stream;
        pw_thread_loop_unlock(loop);
        // The node gets its id once PipeWire has made it.
        for (int i = 0; i < 500; ++i) {
            // The lock is held for the query alone and dropped for the sleep, because the loop's
            // thread needs it to handle the reply that brings the id. 500 rounds of 10 ms make
            // about 5 seconds, after which the caller gets 0.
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
        // due is when the next picture may be taken. Starting at 0 ms, it moves to 33.3 ms; if the
        // picture takes 100 ms, the next round starts at once and sets due to max(66.7, 100) =
        // 100. Lost time therefore isn't made up with a burst of pictures.
        auto due = std::chrono::steady_clock::now();
        while (!stopping) {
            if (onlyWhileStreaming) {
                std::this_thread::sleep_until(due);
                due =
                    std::max(due + std::chrono::microseconds(1000000 / 30), std::chrono::steady_clock::now());
            }
            // Without a consumer no picture is taken at all; the short sleep bounds how late a new
            // consumer is noticed.
            if (onlyWhileStreaming && !locked([this] { return streaming(); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Called without any lock held, since a picture can take long and both process() and
            // node() have to go on meanwhile. A failed one is a null image.
            QImage picture = screen().convertToFormat(QImage::Format_RGB32);
            // A null image has size 0x0 and size is never empty here, so failures and a resized
            // output both end up in this retry, and latest keeps the last good picture.
            if (picture.size() != size) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            {
                std::lock_guard lock(mutex);
                latest = std::move(picture);
            }
            // The streams drive their own cycles, so nothing is sent until this trigger, which
            // leads to process(). It comes after latest is replaced, so that the cycle finds the
            // new picture.
            locked([this] {
                for (auto& [format, cast] : casts)
                    pw_stream_trigger_process(cast->stream);
                return true;
            });
        }
    }

    // The casts are the loop's.
    template <typename F> bool locked(F f)
    {
        // f runs while the loop's callbacks are held off, so it should be short. It must not wait
        // for anything the loop's thread has to deliver.
        pw_thread_loop_lock(loop);
        const bool result = f();
        pw_thread_loop_unlock(loop);
        return result;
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
        // The slots' reference parameter is a D-Bus output, sent after the returned response code.
        // Nothing is kept per session: all sessions share the one State.
        results = {};
        return 0;
    }
    // Counts the request, then looks only at the monitor bit of the types asked for: 3 has it and
    // gives 0, success; 2 lacks it and gives 2, a failure. Without the option the value 1 is
    // assumed.
    uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath&, const QString&,
                       const QVariantMap& options, QVariantMap& results)
    {
        ++m_state->selected;
        results = {};
        // Monitors only, as the wlroots backend.
        return options.value(QStringLiteral("types"), 1u).toUInt() & 1u ? 0 : 2;
    }
    // Counts the request even when it fails. node() may block this thread for about 5 seconds
    // while PipeWire makes the node; a result of 0 is passed on as response 2, with no streams.
    uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&,
               const QVariantMap&, QVariantMap& results)
    {
        ++m_state->started;
        const uint node = m_state->node();
        if (!node) return 2;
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

// The tests' side (ScreenCastBackend::offer, ::asked).
class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kettlewing.test.ScreenCastPortal")
public:
    explicit Control(std::shared_ptr<State> state) : m_state(std::move(state)) {}

public slots:
    // Only notes the format for the next Start; streams already made keep theirs. An unknown name
    // leaves the earlier choice in place and returns false.
    bool Offer(const QString& format)
    {
        if (format == u"BGRx")
            m_state->offered = SPA_VIDEO_FORMAT_BGRx;
        else if (format == u"RGBx")
            m_state->offered = SPA_VIDEO_FORMAT_RGBx;
        else
            return false;
        return true;
    }
    uint Selected() const { return m_state->selected; }
    uint Started() const { return m_state->started; }

private:
    std::shared_ptr<State> m_state;
};
} // namespace

// The picture of the compositor's whole output, as grim reads it, uncompressed.
QImage screen()
{
    QProcess grim;
    grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    // False also when grim can't be started. The null image returned then makes main give up at
    // startup and the grabber try again later.
    if (!grim.waitForFinished(5000)) return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

// The compositor's first output copied by the compositor itself into shared memory (wlroots'
// screencopy), each picture once the output changed: as fast as the screen changes, at a few
// milliseconds a picture, where grim takes a process and an encoding.
class ScreenCopy {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY and binds the three globals a copy
    // needs. The roundtrip returns once the compositor has announced its globals, so what is still
    // null after it isn't offered, and the result is false.
    bool connect()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display) return false;
        wl_registry* registry = wl_display_get_registry(m_display);
        // Static since the Wayland library stores the pointer, and events may be dispatched after
        // this method has returned.
        static const wl_registry_listener listener{
            [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
                auto* self = static_cast<ScreenCopy*>(data);
                // Globals are bound at fixed versions. The screencopy manager needs 2, the first
                // with the copy that waits for damage; an older one is passed over. Of several
                // outputs the first announced is kept.
                if (std::strcmp(interface, wl_shm_interface.name) == 0)
                    self->m_shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
                else if (std::strcmp(interface, wl_output_interface.name) == 0 && !self->m_output)
                    self->m_output =
                        static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
                else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
                         version >= 2)
                    self->m_manager = static_cast<zwlr_screencopy_manager_v1*>(
                        wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 2));
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(m_display);
        return m_shm && m_output && m_manager;
    }

    // The output's picture: the first one at once, each later one once the output changed.
    QImage next()
    {
        if (!m_manager) return {};
        // Both flags belong to a single frame. The listener sets them while this method dispatches
        // events, on the same thread, so they need no lock.
        m_done = m_failed = false;
        zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(m_manager, 0, m_output);
        static const zwlr_screencopy_frame_v1_listener listener{
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h,
               uint32_t stride) {
                auto* self = static_cast<ScreenCopy*>(data);
                self->m_offered = {format, int(w), int(h), int(stride)};
            },
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
                static_cast<ScreenCopy*>(data)->m_flipped = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
            },
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
                static_cast<ScreenCopy*>(data)->m_done = true;
            },
            [](void* data, zwlr_screencopy_frame_v1*) {
                auto* self = static_cast<ScreenCopy*>(data);
                self->m_done = self->m_failed = true;
            },
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}};
        zwlr_screencopy_frame_v1_add_listener(frame, &listener, this);
        // The buffer event comes first.
        if (wl_display_roundtrip(m_display) < 0 || !ensureBuffer()) {
            zwlr_screencopy_frame_v1_destroy(frame);
            return {};
        }
        // A plain copy is answered at once, one with damage only after the output changed. The
        // first picture into a new buffer has to be plain, or an unchanging screen would leave the
        // caller waiting with nothing to show.
        if (m_copied)
            zwlr_screencopy_frame_v1_copy_with_damage(frame, m_buffer);
        else
            zwlr_screencopy_frame_v1_copy(frame, m_buffer);
        // Blocks until the frame is ready or failed, on a still screen for as long as nothing
        // changes. A lost connection breaks out with m_done unset, which counts as a failure
        // below.
        while (!m_done)
            if (wl_display_dispatch(m_display) < 0) break;
        zwlr_screencopy_frame_v1_destroy(frame);
        if (!m_done || m_failed) return {};
        m_copied = true;
        // XRGB8888 and ARGB8888 are RGB32's bytes; the copy is the caller's.
        const QImage shared(static_cast<const uchar*>(m_pixels), m_offered.width, m_offered.height,
                            m_offered.stride, QImage::Format_RGB32);
        // Either way the result has pixels of its own. shared only points into the mapping, which
        // the next copy overwrites and ensureBuffer() may unmap.
        return m_flipped ? shared.mirrored(false, true) : shared.copy();
    }

private:
    struct Offer {
        uint32_t format = 0;
        int width = 0, height = 0, stride = 0;
        bool operator==(const Offer&) const = default;
    };

    // Makes the shared buffer match what the compositor offered for this frame. An equal offer
    // reuses the present one; a change of size, stride or format drops it and maps another. False
    // for an empty size or a format other than the two 32-bit ones that next() can read as RGB32.
    bool ensureBuffer()
    {
        if (m_offered.width <= 0 || m_offered.height <= 0 ||
            (m_offered.format != WL_SHM_FORMAT_XRGB8888 && m_offered.format != WL_SHM_FORMAT_ARGB8888))
            return false;
        if (m_buffer && m_offered == m_made) return true;
        if (m_buffer) wl_buffer_destroy(m_buffer);
        if (m_pixels) ::munmap(m_pixels, m_bytes);
        m_buffer = nullptr;
        m_pixels = nullptr;
        // The new buffer holds no picture yet, so next() has to begin with a plain copy again.
        m_copied = false;
        m_bytes = std::size_t(m_offered.stride) * std::size_t(m_offered.height);
        const int fd = ::memfd_create("kettlewing-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, off_t(m_bytes)) != 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        m_pixels = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m_pixels == MAP_FAILED) {
            // MAP_FAILED isn't null, so it is cleared here to keep the next call from unmapping
            // it.
            m_pixels = nullptr;
            ::close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(m_bytes));
        m_buffer = wl_shm_pool_create_buffer(pool, 0, m_offered.width, m_offered.height, m_offered.stride,
                                             m_offered.format);
        // The buffer keeps the pool's memory alive in the compositor, and the mapping keeps it
        // here, so neither the pool nor the descriptor is needed any longer.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        m_made = m_offered;
        return true;
    }

    wl_display* m_display = nullptr;
    wl_shm* m_shm = nullptr;
    wl_output* m_output = nullptr;
    zwlr_screencopy_manager_v1* m_manager = nullptr;
    wl_buffer* m_buffer = nullptr;
    void* m_pixels = nullptr;
    std::size_t m_bytes = 0;
    // m_offered is what the current frame asks for, m_made what m_buffer was built for; comparing
    // them tells whether the buffer still fits.
    Offer m_offered, m_made;
    bool m_done = false, m_failed = false, m_flipped = false, m_copied = false;
};

// Started by the test in the session's environment; says "ready" on its output once the portal
// can find it, and ends with the session's bus.
int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    // QtDBus can send these types inside a variant only once they are registered, so this comes
    // before the objects are exported.
    qDBusRegisterMetaType<castbackend::Stream>();
    qDBusRegisterMetaType<QList<castbackend::Stream>>();
    qDBusRegisterMetaType<castbackend::Pair>();
    pw_init(&argc, &argv);
    auto state = std::make_shared<State>();
    state->screen = screen;
    // `--screencopy`: the compositor's copies in place of grim's pictures. One connection, used
    // by one thread at a time: here for the size, then by the grabber.
    ScreenCopy copier;
    if (argc > 1 && std::strcmp(argv[1], "--screencopy") == 0) {
        if (!copier.connect()) {
            std::fputs("KettlewingTestCastPortal: the compositor offers no screencopy\n", stderr);
            return 1;
        }
        state->screen = [&copier] { return copier.next(); };
        state->onlyWhileStreaming = true;
    }
    // The first picture fixes the cast's size. It is taken before the grabber exists, so the
    // copier's connection isn't used by two threads at once.
    state->size = state->screen().size();
    if (state->size.isEmpty()) {
        std::fputs("KettlewingTestCastPortal: grim took no picture\n", stderr);
        return 1;
    }
    state->loop = pw_thread_loop_new("kettlewing-test-cast", nullptr);
    state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
    pw_thread_loop_start(state->loop);
    // The thread gets a plain pointer. A shared one would keep the State alive for as long as the
    // thread runs, while the thread ends only when the State's destructor sets stopping.
    state->grabber = std::thread([s = state.get()] { s->grab(); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    Backend backend(state);
    Control control(state);
    // The objects are registered before the name, so whoever sees the name on the bus can already
    // call them.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerObject(QStringLiteral("/org/kettlewing/test/ScreenCastPortal"), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.kettlewing.test.ScreenCastPortal"))) {
        std::fputs("KettlewingTestCastPortal: the session bus refused its name\n", stderr);
        return 1;
    }
    // The test reads this through a pipe, where stdout is buffered in full, hence the flush. It
    // closes its end after this line, so nothing more may be written to stdout; messages go to
    // stderr.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The bus goes with the session.
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, &app, [&] {
        if (!QDBusConnection::sessionBus().isConnected()) app.quit();
    });
    alive.start(500);
    const int status = app.exec();
    // Drops main's reference, leaving those of backend and control. Both were declared after
    // copier and so are destroyed before it; the last one takes the State along and joins the
    // grabber while the copier it calls still exists.
    state.reset();
    return status;
}

#include "ScreenCastPortal.moc"
