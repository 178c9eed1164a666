/*
 * Encodes pictures with libx264 into a MOV file on a thread of its own. open() checks the
 * settings, prepares the encoder, writes the file's header and hands everything to an
 * FfmpegOutput. push() there gives each picture a tick of the movie's clock and queues it; run()
 * takes the queue in order, encodes, writes, and in fragmented mode ends a fragment about once a
 * second. finish() lets the queue run empty, joins the thread and returns the outcome. The mutex
 * guards what callers and thread share, while the FFmpeg objects belong to the thread once it
 * runs.
 */
#include "Platform/Linux/FfmpegMovieWriter.h"

#include "Platform/Linux/FfmpegError.h"
#include "Platform/Linux/FfmpegScaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Everything FFmpeg holds for one file; freed in one place whatever stage it reached.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    FfmpegScaler scaler;
    // The trailer may be written only after a header; close() relies on this.
    bool headerWritten = false;

    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // The file was opened apart from the format context, which doesn't close it when freed.
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

class FfmpegOutput : public MovieWriter::Output {
public:
    FfmpegOutput(std::unique_ptr<Encoder> encoder, const MovieWriter::Settings& settings)
        : m_enc(std::move(encoder)), m_settings(settings)
    {
        // Started in the body, not in the initializer list: the mutex, conditions and queue are
        // declared after m_thread and must exist before run() uses them.
        m_thread = std::thread([this] { run(); });
    }
    // The thread must be joined before its members go; destroying a std::thread that is still
    // joinable ends the program.
    ~FfmpegOutput() override { finish(); }

    // False when the picture wasn't taken: it is null, falls in a tick already used, finds the
    // queue full in real time, or comes after finish() or a failure.
    bool push(const QImage& frame, double at) override
    {
        if (frame.isNull()) return false;
        return accept({frame, {}, 0}, at);
    }

    bool push(const YuvPicture& frame, double at) override
    {
        if (frame.isNull()) return false;
        return accept({{}, frame, 0}, at);
    }

    std::optional<double> first() const override
    {
        std::lock_guard lock(m_mutex);
        return m_first;
    }
    MovieWriter::Counts counts() const override
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    QString failure() const override
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // Returns empty text on success. The first call decides the end; later ones wait for the
    // thread if need be and get the same answer, their endAt ignored.
    QString finish(std::optional<double> endAt = std::nullopt) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_finished) return m_answer;
            if (!m_finishing) {
                m_finishing = true;
                if (endAt && m_first && m_failure.isEmpty()) {
                    // The last picture stays until the end: a repeat of it one tick before.
                    const qint64 end = std::llround((*endAt - *m_first) * m_settings.fps) - 1;
                    // With 30 ticks a second, a first picture at 10.0 and an end at 12.0, the
                    // repeat gets tick 59; it lasts one tick, so the movie is 2 seconds long.
                    // Nothing is added if a picture already sits there or later.
                    if (end > m_lastPts) {
                        Queued last = m_last;
                        last.pts = end;
                        m_queue.push_back(std::move(last));
                        m_lastPts = end;
                    }
                }
                m_work.notify_one();
            }
        }
        // Joined without the lock, which the thread needs to empty the queue. The failure is read
        // only afterwards, because closing the file can still fail.
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard lock(m_mutex);
        m_finished = true;
        if (!m_failure.isEmpty())
            m_answer = m_failure;
        else if (!m_first)
            m_answer = QStringLiteral("No picture was recorded.");
        return m_answer;
    }

private:
    struct Queued {
        // One of the two.
        QImage image;
        YuvPicture yuv;
        qint64 pts = 0;
    };

    bool accept(Queued item, double at)
    {
        std::unique_lock lock(m_mutex);
        if (m_finishing || !m_failure.isEmpty()) return false;
        const double origin = m_first.value_or(at);
        // The first picture defines tick 0. With 30 ticks a second and a first picture at 5.00,
        // one at 5.25 comes to 7.5 and gets tick 8; one at 5.26 comes to 7.8, also tick 8, and is
        // dropped.
        const qint64 pts = std::llround((at - origin) * m_settings.fps);
        if (m_first && pts <= m_lastPts) {
            // Two frames in one tick of the movie's clock: the later one waits for the next.
            ++m_counts.dropped;
            return false;
        }
        // A live source must not be held up, so a full queue costs the new picture. Otherwise the
        // caller waits until the thread has made room or failed.
        if (m_settings.realTime) {
            if (int(m_queue.size()) >= m_settings.queue) {
                ++m_counts.dropped;
                return false;
            }
        } else {
            m_room.wait(lock, [&] { return int(m_queue.size()) < m_settings.queue || !m_failure.isEmpty(); });
            if (!m_failure.isEmpty()) return false;
        }
        // Set only when the picture is really taken, so a refused one never becomes the movie's
        // start.
        if (!m_first) m_first = at;
        m_lastPts = pts;
        item.pts = pts;
        m_last = item;
        m_queue.push_back(std::move(item));
        m_work.notify_one();
        return true;
    }

    // Keeps the first reason, as later errors tend to follow from it. Drops the waiting pictures
    // and wakes a caller stuck in accept(). Takes the mutex itself, so it must be called without
    // holding it.
    void fail(const QString& why)
    {
        std::lock_guard lock(m_mutex);
        if (m_failure.isEmpty()) m_failure = why;
        m_queue.clear();
        m_room.notify_all();
    }

    void run()
    {
        using SteadyClock = std::chrono::steady_clock;
        auto lastCut = SteadyClock::now();
        bool uncut = false;
        for (;;) {
            std::optional<Queued> item;
            bool ending = false;
            {
                std::unique_lock lock(m_mutex);
                const auto cutAt = lastCut + std::chrono::seconds(1);
                if (uncut)
                    m_work.wait_until(lock, cutAt, [&] { return !m_queue.empty() || m_finishing; });
                else
                    m_work.wait(lock, [&] { return !m_queue.empty() || m_finishing; });
                // The queue goes before the finish flag: all pictures accepted earlier are still
                // encoded before the thread ends.
                if (!m_queue.empty()) {
                    item = std::move(m_queue.front());
                    m_queue.pop_front();
                    m_room.notify_all();
                } else if (m_finishing) {
                    ending = true;
                }
            }
            if (item) {
                // Runs without the lock, so callers can queue pictures while one is being encoded.
                if (item->yuv.isNull() ? encode(item->image, item->pts) : encode(item->yuv, item->pts)) {
                    std::lock_guard lock(m_mutex);
                    ++m_counts.written;
                    uncut = true;
                }
            }
            if (ending) break;
            // The second is clock time, not movie time, and nothing is cut unless a picture was
            // encoded since the last cut.
            if (m_settings.fragmented && uncut && SteadyClock::now() - lastCut >= std::chrono::seconds(1)) {
                cut();
                lastCut = SteadyClock::now();
                uncut = false;
            }
        }
        close();
    }

    bool healthy() const
    {
        std::lock_guard lock(m_mutex);
        return m_failure.isEmpty();
    }

    bool encode(const QImage& source, qint64 pts)
    {
        if (!healthy()) return false;
        Encoder& e = *m_enc;
        QImage image = source;
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
            image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_RGB32);
        // The encoder may still hold the planes of the previous picture; this gives the frame new
        // ones in that case, so they aren't overwritten.
        if (int r = av_frame_make_writable(e.frame); r < 0) {
            fail(QStringLiteral("Writing the movie failed: %1").arg(averror(r)));
            return false;
        }
        if (!e.scaler.fromImage(image, e.frame)) {
            fail(QStringLiteral("The picture couldn't be converted for the movie."));
            return false;
        }
        return send(e.frame, pts);
    }

    bool encode(const YuvPicture& picture, qint64 pts)
    {
        if (!healthy()) return false;
        Encoder& e = *m_enc;
        // A picture of another size is scaled into the encoder's own frame; one of the right size
        // goes in below without a copy.
        if (picture.size() != QSize(e.codec->width, e.codec->height)) {
            if (int r = av_frame_make_writable(e.frame); r < 0) {
                fail(QStringLiteral("Writing the movie failed: %1").arg(averror(r)));
                return false;
            }
            if (!e.scaler.fromYuv(picture, e.frame)) {
                fail(QStringLiteral("The picture couldn't be converted for the movie."));
                return false;
            }
            return send(e.frame, pts);
        }
        // The planes as they are; each buffer keeps the picture alive while the encoder holds it.
        AVFrame* frame = av_frame_alloc();
        bool ok = frame != nullptr;
        if (ok) {
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = e.codec->width;
            frame->height = e.codec->height;
            for (int i = 0; i < 3 && ok; ++i) {
                const int rows = i ? picture.chromaSize().height() : picture.size().height();
                // Each plane's buffer gets its own share in the picture's owner, on the heap
                // because FFmpeg passes back only a plain pointer when it frees the buffer.
                auto* keep = new std::shared_ptr<void>(picture.owner());
                frame->data[i] = picture.bits(i);
                frame->linesize[i] = picture.stride(i);
                frame->buf[i] = av_buffer_create(
                    picture.bits(i), std::size_t(picture.stride(i)) * rows,
                    [](void* owner, uint8_t*) { delete static_cast<std::shared_ptr<void>*>(owner); }, keep,
                    AV_BUFFER_FLAG_READONLY);
                // The release function isn't called for a buffer that was never made, so its share
                // is deleted here; av_frame_free lets go of the planes already wrapped.
                if (!frame->buf[i]) {
                    delete keep;
                    ok = false;
                }
            }
        }
        if (!ok) {
            av_frame_free(&frame);
            fail(QStringLiteral("Out of memory."));
            return false;
        }
        ok = send(frame, pts);
        // Drops only this side's references; the encoder keeps its own for as long as it needs the
        // planes.
        av_frame_free(&frame);
        return ok;
    }

    bool send(AVFrame* frame, qint64 pts)
    {
        frame->pts = pts;
        // A keyframe at least every second of movie time, so every fragment can be entered.
        const bool key = !m_keyPts || pts - *m_keyPts >= m_settings.fps;
        // The encoder's gop_size counts pictures, not ticks, so with gaps it alone could leave
        // more than a second between keyframes. At 30 ticks a second, after a keyframe at 0, ticks
        // 28 and 33 make 33 the next one, and the count restarts there.
        frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (key) m_keyPts = pts;
        return send(frame);
    }

    // Feeds the encoder (null: drains it) and writes every packet it has ready.
    bool send(AVFrame* frame)
    {
        Encoder& e = *m_enc;
        int r = avcodec_send_frame(e.codec, frame);
        // The end code while draining only means that the encoder was drained before.
        if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) {
            fail(QStringLiteral("Encoding the movie failed: %1").arg(averror(r)));
            return false;
        }
        for (;;) {
            r = avcodec_receive_packet(e.codec, e.packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail(QStringLiteral("Encoding the movie failed: %1").arg(averror(r)));
                return false;
            }
            // Without a length the last picture would have no time on screen; one tick is what
            // finish() counts on.
            if (e.packet->duration <= 0) e.packet->duration = 1;
            // Writing the header may have changed the stream's time base. If it became 1/15360,
            // tick 2 of 30 a second turns into 1024.
            av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
            e.packet->stream_index = e.stream->index;
            r = av_write_frame(e.format, e.packet);
            // av_write_frame leaves the packet with the caller, so it is released here whether or
            // not the write succeeded.
            av_packet_unref(e.packet);
            if (r < 0) {
                fail(QStringLiteral("Writing the movie failed: %1").arg(averror(r)));
                return false;
            }
        }
    }

    // Ends the fragment under way and puts it on the disk.
    void cut()
    {
        if (!healthy()) return;
        Encoder& e = *m_enc;
        // A null packet makes the muxer write out what it has gathered; with frag_custom this is
        // what ends a fragment.
        if (int r = av_write_frame(e.format, nullptr); r < 0) {
            fail(QStringLiteral("Writing the movie failed: %1").arg(averror(r)));
            return;
        }
        // Write errors of the buffered output are kept in pb->error, so they are looked for after
        // the flush.
        avio_flush(e.format->pb);
        if (e.format->pb->error < 0)
            fail(QStringLiteral("Writing the movie failed: %1").arg(averror(e.format->pb->error)));
    }

    void close()
    {
        Encoder& e = *m_enc;
        // Draining sends the remaining packets to the file and so must come before the trailer.
        if (healthy()) send(nullptr);
        if (e.headerWritten) {
            // Even after a failure the trailer makes what was written readable.
            const int r = av_write_trailer(e.format);
            if (r < 0) fail(QStringLiteral("Writing the movie failed: %1").arg(averror(r)));
            e.headerWritten = false;
        }
        if (e.format->pb) {
            avio_flush(e.format->pb);
            if (e.format->pb->error < 0)
                fail(QStringLiteral("Writing the movie failed: %1").arg(averror(e.format->pb->error)));
            // Also clears the pointer, so the Encoder's destructor doesn't close the file again.
            avio_closep(&e.format->pb);
        }
    }

    std::unique_ptr<Encoder> m_enc;
    const MovieWriter::Settings m_settings;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    // Wakes the encoder thread for a new picture or the finish; m_room wakes a caller waiting for
    // a place in the queue.
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::deque<Queued> m_queue;
    std::optional<double> m_first;
    // The last tick given out; each new picture must get a greater one, as the encoder needs
    // rising times.
    qint64 m_lastPts = -1;
    Queued m_last;
    MovieWriter::Counts m_counts;
    QString m_failure;
    // Set when the end is asked for, and no picture is taken from then on; m_finished follows once
    // the thread is joined.
    bool m_finishing = false;
    bool m_finished = false;
    QString m_answer;
    // Encoder thread only.
    std::optional<qint64> m_keyPts;
};

} // namespace

std::unique_ptr<MovieWriter::Output> FfmpegMovieWriter::open(const std::filesystem::path& file,
                                                             const Settings& requested, QString* error)
{
    auto refuse = [&](const QString& why) -> std::unique_ptr<Output> {
        if (error) *error = why;
        return nullptr;
    };
    Settings settings = requested;
    // 4:2:0 colour has half the width and height of the picture, so both must divide by two.
    if (settings.size.width() < 2 || settings.size.height() < 2 || settings.size.width() % 2 ||
        settings.size.height() % 2)
        return refuse(QStringLiteral("A movie needs a picture of even width and height."));
    settings.fps = std::max(1, settings.fps);
    // With no place in the queue, a caller that isn't in real time would wait forever.
    settings.queue = std::max(1, settings.queue);
    // Four bits a second for each pixel: 1280 by 720 gives 3,686,400. Widened before multiplying
    // so large pictures don't overflow an int.
    if (settings.bitRate <= 0) settings.bitRate = qint64(settings.size.width()) * settings.size.height() * 4;

    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return refuse(QStringLiteral("The H.264 encoder (libx264) is missing."));

    auto e = std::make_unique<Encoder>();
    const std::string name = file.string();
    if (avformat_alloc_output_context2(&e->format, nullptr, "mov", name.c_str()) < 0 || !e->format)
        return refuse(QStringLiteral("The movie format is missing."));
    e->stream = avformat_new_stream(e->format, nullptr);
    e->codec = avcodec_alloc_context3(codec);
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->stream || !e->codec || !e->frame || !e->packet) return refuse(QStringLiteral("Out of memory."));

    AVCodecContext* c = e->codec;
    c->width = settings.size.width();
    c->height = settings.size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One unit is one tick, the same unit accept() counts in, so its numbers serve directly as
    // time stamps.
    c->time_base = AVRational{1, settings.fps};
    c->framerate = AVRational{settings.fps, 1};
    c->bit_rate = settings.bitRate;
    c->gop_size = settings.fps;
    c->max_b_frames = 0;
    c->thread_count = std::max(0, settings.threads);
    // Such formats keep the codec's parameter sets in the file header, and the encoder must know
    // this before it is opened.
    if (e->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "preset", "veryfast", 0);
    // Packets come out as frames go in: nothing waits in the encoder when the app dies.
    av_dict_set(&codecOptions, "tune", "zerolatency", 0);
    int r = avcodec_open2(c, codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (r < 0) return refuse(QStringLiteral("The H.264 encoder refused the movie: %1").arg(averror(r)));
    // Taken after the opening, because only then does the encoder have its parameter sets for the
    // header.
    if (avcodec_parameters_from_context(e->stream->codecpar, c) < 0)
        return refuse(QStringLiteral("Out of memory."));
    e->stream->time_base = c->time_base;

    e->frame->format = c->pix_fmt;
    e->frame->width = c->width;
    e->frame->height = c->height;
    if (av_frame_get_buffer(e->frame, 0) < 0) return refuse(QStringLiteral("Out of memory."));

    if (settings.ownerOnly) {
        // Made first with the mode wanted; the open below keeps it.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The mode given to open() counts only for a new file and is narrowed by the umask; this
        // also sets it on a file that already existed.
        const bool made = fd >= 0 && ::fchmod(fd, 0600) == 0;
        // Saved before close() can change it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        if (!made)
            return refuse(QStringLiteral("The movie file couldn't be created: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    if (r = avio_open(&e->format->pb, name.c_str(), AVIO_FLAG_WRITE); r < 0)
        return refuse(QStringLiteral("The movie file couldn't be created: %1").arg(averror(r)));
    AVDictionary* muxOptions = nullptr;
    // Fragmented files start with an empty index and leave each cut to cut(), so finished
    // fragments can be played without the trailer. Otherwise the index is written with the trailer
    // and moved to the front, and a file that never got that far can't be played.
    av_dict_set(&muxOptions, "movflags",
                settings.fragmented ? "+frag_custom+empty_moov+default_base_moof" : "+faststart", 0);
    r = avformat_write_header(e->format, &muxOptions);
    av_dict_free(&muxOptions);
    if (r < 0) return refuse(QStringLiteral("The movie file couldn't be started: %1").arg(averror(r)));
    e->headerWritten = true;
    return std::make_unique<FfmpegOutput>(std::move(e), settings);
}
