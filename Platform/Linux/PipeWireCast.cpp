/*
 * Receives a PipeWire video stream and passes its newest picture to a handler. start() and hold()
 * fill a State, which connect() ties to a core and a stream; the format, the buffers and the
 * pictures then arrive as callbacks on that State. With start() a buffer goes back to the stream
 * when the handler returns, with hold() only when its giveBack runs. The `queue` mutex guards the
 * buffer table and the format, as a held stream's pictures come on another thread than the other
 * events.
 */
#include "Platform/Linux/PipeWireCast.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <thread>
#include <unistd.h>

// Everything the callbacks need, passed to PipeWire as a raw pointer, so it has to outlive the
// loop's thread. It is shared so that a giveBack can keep a weak reference and do nothing once the
// cast is gone.
struct PipeWireCast::State : std::enable_shared_from_this<PipeWireCast::State> {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_hook coreListener{};
    Frame frame;
    Held held;
    Gone gone;
    // The buffers the stream has, by id, while `held` takes them, with the file their picture's
    // memory is in and where in it their data starts (-1: none).
    struct Known {
        pw_buffer* buffer = nullptr;
        int fd = -1;
        qint64 start = 0;
    };
    std::map<quint64, Known> buffers;
    quint64 lastId = 0;
    // Held buffers are taken on PipeWire's data thread, as they come, and given back from any:
    // `buffers` and the stream's queue of buffers given back are under this.
    std::mutex queue;
    Stopped stopped;
    std::atomic<bool> stopping{false};
    bool told = false;
    bool streamed = false;
    spa_video_info_raw format{};
    QImage::Format imageFormat = QImage::Format_Invalid;

    // Reports the end at most once, as one broken connection can show up both as a core error and
    // as a stream error. Stays silent once the owner has begun to tear the cast down.
    void stop(const QString& why)
    {
        if (told || stopping) return;
        told = true;
        if (stopped) stopped(why);
    }

    ~State()
    {
        // The thread stops first, so no event of the loop runs while the objects go; then each
        // object goes before the one it was made from. The null checks matter because connect()
        // can give up after any step. The loop's lock must not be held here, as stopping waits for
        // the thread.
        if (loop) pw_thread_loop_stop(loop);
        if (stream) pw_stream_destroy(stream);
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }
};

namespace {
// SPA names the order of the bytes in memory, while RGB32 and ARGB32 are 32-bit words: 0xAARRGGBB
// lies as B, G, R, A on a little-endian machine, hence BGRx and BGRA. The RGBX8888 and RGBA8888
// formats are in byte order already.
QImage::Format imageFormatOf(spa_video_format format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_BGRA:
        return QImage::Format_ARGB32;
    case SPA_VIDEO_FORMAT_RGBx:
        return QImage::Format_RGBX8888;
    case SPA_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBA8888;
    default:
        return QImage::Format_Invalid;
    }
}

// Runs when a format is agreed, and again at each renegotiation; a null param means the format was
// cleared. It notes the format for process() and answers with the kind of buffers wanted.
void paramChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw format{};
    if (spa_format_video_raw_parse(param, &format) < 0) return;
    {
        // process() may be reading these on the data thread. An unknown format is stored as
        // Format_Invalid, which makes process() return the buffers unused.
        std::lock_guard lock(s->queue);
        s->format = format;
        s->imageFormat = imageFormatOf(format.format);
    }
    // Shared memory only, one block of the picture a buffer, each with its header.
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    // The data types are a mask, one bit for each type number, so either kind may be chosen. With
    // one block a buffer, `datas[0]` is the whole picture.
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                                   SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(s->stream, params, 2);
}

// Being unconnected counts as an end only after the stream has run, since a stream also has that
// state before it connects.
void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    if (state == PW_STREAM_STATE_STREAMING) s->streamed = true;
    if (state == PW_STREAM_STATE_ERROR)
        s->stop(QStringLiteral("The screen cast failed: %1.")
                    .arg(QString::fromUtf8(error ? error : "no reason")));
    else if (state == PW_STREAM_STATE_UNCONNECTED && s->streamed)
        s->stop(QStringLiteral("The desktop ended the screen cast."));
}

// Where in its file a shared mapping of this process holds `p`: -1 where it is no file's.
qint64 fileOffsetOf(const void* p)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return -1;
    const auto at = reinterpret_cast<quintptr>(p);
    qint64 found = -1;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long from = 0, to = 0, offset = 0;
        char perms[8] = {};
        // A line gives the range, the permissions and the file offset. For
        // 7f0000001000-7f0000005000 rw-s 00002000, an address of 7f0000001800 lies 0x800 into the
        // range, so its data is at 0x2800 in the file.
        if (std::sscanf(line, "%llx-%llx %7s %llx", &from, &to, perms, &offset) != 4) continue;
        if (at < from || at >= to) continue;
        // The fourth letter is 's' for a shared mapping. A private one ('p') can differ from its
        // file, so it stays at -1; ranges don't overlap, so the search ends at the first match
        // either way.
        if (perms[3] == 's') found = qint64(offset + (at - from));
        break;
    }
    std::fclose(maps);
    return found;
}

// On PipeWire's data thread, while a held stream's buffers are taken.
thread_local bool inProcess = false;
// Marks the current thread for as long as process() runs on it. The destructor of PipeWireCast
// reads the mark, because the loop's own check doesn't recognise the data thread.
struct InProcess {
    InProcess() { inProcess = true; }
    ~InProcess() { inProcess = false; }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;
};

// Enters a new buffer in the table and keeps its id, as a number, in `user_data`, where process()
// and removeBuffer() read it. Ids count up from 1 and aren't reused, so a late giveBack can't hit
// a newer buffer. The file is looked up only for a held stream.
void addBuffer(void* data, pw_buffer* b)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    std::lock_guard lock(s->queue);
    const quint64 id = ++s->lastId;
    b->user_data = reinterpret_cast<void*>(quintptr(id));
    PipeWireCast::State::Known known{b, -1, 0};
    if (s->held && b->buffer->n_datas > 0) {
        const spa_data& d = b->buffer->datas[0];
        if (d.type == SPA_DATA_MemFd && d.fd >= 0) {
            known.fd = int(d.fd);
            known.start = qint64(d.mapoffset);
        } else if (d.type == SPA_DATA_MemPtr && d.data) {
            // Memory PipeWire put in the buffer's own block: shared memory of a file too, where
            // the stream's pool has it.
            const pw_memblock* block = pw_mempool_find_ptr(pw_core_get_mempool(s->core), d.data);
            const qint64 start = block && block->type == SPA_DATA_MemFd ? fileOffsetOf(d.data) : -1;
            // A start of 0 or more also proves that `block` was found, so it can be used below
            // without a null check.
            if (start >= 0) {
                known.fd = block->fd;
                known.start = start;
            }
        }
    }
    s->buffers[id] = known;
}

// The entry goes first, so a giveBack that comes later finds nothing to queue. The lock is
// released before the handler is called, which lets the handler call a giveBack without a
// deadlock.
void removeBuffer(void* data, pw_buffer* b)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    const auto id = quint64(reinterpret_cast<quintptr>(b->user_data));
    {
        std::lock_guard lock(s->queue);
        s->buffers.erase(id);
    }
    if (s->gone && !s->stopping) s->gone(id);
}

// Takes all waiting buffers and offers the newest to the handler. Each buffer taken out must be
// queued again, or the stream runs short of them: all are queued here, except one passed to the
// `held` handler.
void process(void* data)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    const InProcess in;
    std::unique_lock lock(s->queue);
    // The newest picture only: older ones go straight back.
    pw_buffer* newest = nullptr;
    // With A, B and C waiting, A goes back when B is taken and B when C is, which leaves C.
    while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
        if (newest) pw_stream_queue_buffer(s->stream, newest);
        newest = b;
    }
    if (!newest) return;
    spa_buffer* buffer = newest->buffer;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    const bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    const spa_data& d = buffer->datas[0];
    const int width = int(s->format.size.width), height = int(s->format.size.height);
    // A buffer that fails a check isn't an error: it falls through to the end and goes back to the
    // stream unseen.
    if (!corrupted && !s->stopping && (s->frame || s->held) && d.data && d.chunk && d.chunk->size > 0 &&
        !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && s->imageFormat != QImage::Format_Invalid &&
        width > 0 && height > 0) {
        // A stride of zero or less is replaced by that of tightly packed rows, 4 bytes a pixel.
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
        // The last row needs only its pixels, not a full stride: 1920x1080 with a stride of 8192
        // and no offset needs 8192 * 1079 + 7680 = 8846848 bytes. Worked out in 64 bits, so large
        // values don't wrap round and pass the check.
        const quint64 needed =
            quint64(d.chunk->offset) + quint64(stride) * quint64(height - 1) + quint64(width) * 4;
        if (stride >= width * 4 && needed <= d.maxsize) {
            if (s->held) {
                PipeWireCast::Buffer held;
                held.id = quint64(reinterpret_cast<quintptr>(newest->user_data));
                const auto known = s->buffers.find(held.id);
                held.fd = known != s->buffers.end() ? known->second.fd : -1;
                held.data = static_cast<const uchar*>(d.data) + d.chunk->offset;
                // Counted from the start of the file: where the buffer's data begins plus where
                // the picture begins in it. Without a file it has no meaning, so `fd` is to be
                // checked first.
                held.offset = known != s->buffers.end() ? known->second.start + qint64(d.chunk->offset) : 0;
                held.stride = stride;
                held.size = QSize(width, height);
                held.format = s->imageFormat;
                // Keeps the id instead of the pointer, since the stream may have freed the buffer
                // by the time this runs; the table tells whether it is still there.
                held.giveBack = [weak = s->weak_from_this(), id = held.id] {
                    const auto state = weak.lock();
                    if (!state) return;
                    // Declared after `state`, so the mutex is released before what may be the last
                    // reference goes and destroys it.
                    std::lock_guard lock(state->queue);
                    const auto it = state->buffers.find(id);
                    if (it != state->buffers.end()) pw_stream_queue_buffer(state->stream, it->second.buffer);
                };
                // A giveBack takes the same mutex, which isn't recursive: a handler that gives the
                // buffer back at once would otherwise lock up here.
                lock.unlock();
                s->held(held);
                return;
            }
            // Wraps the buffer without copying. A plain copy of the QImage still points into it,
            // so a handler that keeps the picture needs a deep copy.
            const QImage picture(static_cast<const uchar*>(d.data) + d.chunk->offset, width, height, stride,
                                 s->imageFormat);
            s->frame(picture);
        }
    }
    pw_stream_queue_buffer(s->stream, newest);
}

// Only errors of the core itself end the cast; those of other objects are ignored. `res` is a
// negative errno, and -EPIPE means the other side closed the connection.
void coreError(void* data, uint32_t id, int, int res, const char* message)
{
    auto* s = static_cast<PipeWireCast::State*>(data);
    if (id == PW_ID_CORE && res == -EPIPE)
        s->stop(QStringLiteral("The desktop ended the screen cast."));
    else if (id == PW_ID_CORE)
        s->stop(QStringLiteral("The screen cast failed: %1.")
                    .arg(QString::fromUtf8(message ? message : "no reason")));
}

// The listener keeps a pointer to this table, so it has to live as long as any stream. Events not
// set here stay null and are skipped.
const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = stateChanged;
    e.param_changed = paramChanged;
    e.process = process;
    e.add_buffer = addBuffer;
    e.remove_buffer = removeBuffer;
    return e;
}();

const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = coreError;
    return e;
}();
} // namespace

// Sets `frame` and leaves `held` empty, which is how the callbacks know that buffers go back at
// once.
std::unique_ptr<PipeWireCast> PipeWireCast::start(int fd, quint32 node, int maxFps, Frame frame,
                                                  Stopped stopped, QString* error)
{
    auto s = std::make_shared<State>();
    s->frame = std::move(frame);
    s->stopped = std::move(stopped);
    return connect(std::move(s), fd, node, maxFps, error);
}

std::unique_ptr<PipeWireCast> PipeWireCast::hold(int fd, quint32 node, int maxFps, Held held, Gone gone,
                                                 Stopped stopped, QString* error)
{
    auto s = std::make_shared<State>();
    s->held = std::move(held);
    s->gone = std::move(gone);
    s->stopped = std::move(stopped);
    return connect(std::move(s), fd, node, maxFps, error);
}

// Builds loop, context, core and stream in that order. After a failure `s` goes out of scope and
// its destructor clears away what was made so far. Until pw_context_connect_fd() is called, `fd`
// has to be closed here; that call takes it over, even when it fails.
std::unique_ptr<PipeWireCast> PipeWireCast::connect(std::shared_ptr<State> s, int fd, quint32 node,
                                                    int maxFps, QString* error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    s->loop = pw_thread_loop_new("kettlewing-cast", nullptr);
    if (!s->loop) {
        ::close(fd);
        return fail(QStringLiteral("The screen cast can't be received: no PipeWire loop."));
    }
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context || pw_thread_loop_start(s->loop) < 0) {
        ::close(fd);
        return fail(QStringLiteral("The screen cast can't be received: PipeWire didn't start."));
    }
    // The loop's thread already runs, so the core and the stream are set up under its lock, and no
    // event of the loop arrives halfway.
    pw_thread_loop_lock(s->loop);
    s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);
    if (!s->core) {
        // Unlocked before `s` goes: its destructor waits for the loop's thread, which may need
        // this lock to finish.
        pw_thread_loop_unlock(s->loop);
        return fail(QStringLiteral("The screen cast's PipeWire connection was refused."));
    }
    pw_core_add_listener(s->core, &s->coreListener, &coreEvents, s.get());
    s->stream = pw_stream_new(s->core, "Kettlewing",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s->stream) {
        pw_thread_loop_unlock(s->loop);
        return fail(QStringLiteral("The screen cast's stream can't be made."));
    }
    pw_stream_add_listener(s->stream, &s->streamListener, &streamEvents, s.get());
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size{1920, 1080}, smallest{1, 1}, largest{16384, 16384};
    const spa_fraction rate{0, 1}, rates{0, 1}, ratesUp{240, 1};
    // Held to 1 to 240 so that the range offered below is valid: 0 becomes 1 and 500 becomes 240.
    const spa_fraction most{uint32_t(std::clamp(maxFps, 1, 240)), 1}, least{1, 1};
    const spa_pod* params[1];
    // In each choice the first value is the preferred one, so BGRx stands twice, as the preference
    // and as one of the four formats, which makes 5. A rate of 0/1 stands for a variable rate; the
    // maximum rate is what limits it.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &rates, &ratesUp),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most)));
    // MAP_BUFFERS has the stream map the memory, which gives process() its data pointers. Success
    // means only that the request was made; a later failure comes through `stopped`.
    const int connected =
        pw_stream_connect(s->stream, PW_DIRECTION_INPUT, node,
                          // A held stream's buffers are handed over on PipeWire's data thread, as they come:
                          // through the loop's own thread, each would wake one thread more.
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          (s->held ? PW_STREAM_FLAG_RT_PROCESS : 0)),
                          params, 1);
    pw_thread_loop_unlock(s->loop);
    if (connected < 0) return fail(QStringLiteral("The screen cast's stream can't be reached."));
    return std::unique_ptr<PipeWireCast>(new PipeWireCast(std::move(s)));
}

PipeWireCast::~PipeWireCast()
{
    // Set first, as the teardown itself removes buffers and changes the state, which would
    // otherwise reach the handlers as if the stream had ended by itself.
    m_state->stopping = true;
    if (pw_thread_loop_in_thread(m_state->loop) || inProcess) {
        // From inside a handler: the loops can't stop themselves, so another thread ends them.
        std::thread([state = std::move(m_state)]() mutable { state.reset(); }).detach();
        return;
    }
    // Under the loop's lock no handler runs; after it, none starts.
    pw_thread_loop_lock(m_state->loop);
    pw_stream_disconnect(m_state->stream);
    pw_thread_loop_unlock(m_state->loop);
    // Outside the lock, as State's destructor waits for the loop's thread. If a giveBack holds a
    // reference at this moment, the State goes when that call ends.
    m_state.reset();
}
