/*
 * Opens a movie file with FFmpeg, decodes its best video stream and hands out pictures, as RGB32
 * images or 4:2:0 planes, with times in seconds from the stream's start. start() must succeed
 * before any other use. next() first gives what seek() left in m_ready, then goes on with
 * decode(), which feeds packets to the decoder until a frame comes out and has convert() turn it
 * into a picture. An empty result from next() means the end or a failure; a failure also sets
 * m_error.
 */
#include "Platform/Linux/FfmpegMovieReader.h"

#include "Platform/Linux/FfmpegError.h"
#include "Platform/Linux/FfmpegScaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <sys/stat.h>

namespace {

// One open movie. The calls share one packet, one frame and the file position without a lock, so
// only one thread may use a movie at a time.
class FfmpegMovie : public MovieReader::Movie {
public:
    // Each of these calls accepts a null pointer, so this also cleans up after a start() that gave
    // up halfway. m_stream belongs to m_format and goes with it.
    ~FfmpegMovie() override
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    // Returns empty text on success, else the reason, with m_failure set to match. The checks run
    // from cheap to costly: the file's kind and length first, then the container, then the
    // decoder.
    QString start(const std::filesystem::path& file)
    {
        av_log_set_level(AV_LOG_FATAL);
        const std::string name = file.string();
        // Only what holds nothing is no movie: bytes that read and make no sense may be a movie
        // whose header is damaged, and anything else that stops the reading leaves open whether
        // the movie is whole.
        const auto noMovie = [this](const QString& why) {
            m_failure = MovieReader::Failure::noMovie;
            return why;
        };
        const auto unreadable = [this](const QString& why) {
            m_failure = MovieReader::Failure::unreadable;
            return why;
        };
        const auto damaged = [this](const QString& why) {
            m_failure = MovieReader::Failure::damaged;
            return why;
        };
        // Bytes that make no sense, or that stop before the header is complete, count as damage;
        // other codes, such as a refused read, say nothing about the content.
        const auto readError = [&](int r, const QString& why) {
            return r == AVERROR_INVALIDDATA || r == AVERROR_EOF ? damaged(why) : unreadable(why);
        };
        // A stored movie may be anything: a FIFO would hold the caller until something writes to
        // it, a link would play another file.
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            // Kept at once, since building the text below may change errno.
            const int e = errno;
            const QString why = QStringLiteral("The movie couldn't be opened: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(e)));
            // Only a missing file or a missing folder in its path proves there is no movie; a
            // denied permission, for one, doesn't.
            return e == ENOENT || e == ENOTDIR ? noMovie(why) : unreadable(why);
        }
        if (!S_ISREG(st.st_mode))
            return unreadable(QStringLiteral("The movie couldn't be opened: it isn't a regular file."));
        if (st.st_size == 0) return noMovie(QStringLiteral("The movie file is empty."));
        if (int r = avformat_open_input(&m_format, name.c_str(), nullptr, nullptr); r < 0)
            return readError(r, QStringLiteral("The movie couldn't be opened: %1").arg(averror(r)));
        if (int r = avformat_find_stream_info(m_format, nullptr); r < 0)
            return readError(r, QStringLiteral("The movie couldn't be read: %1").arg(averror(r)));
        const AVCodec* decoder = nullptr;
        m_index = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (m_index == AVERROR_STREAM_NOT_FOUND)
            return noMovie(QStringLiteral("The file holds no picture that can be shown."));
        // A video stream without a decoder gives a negative code other than "not found", so it
        // ends here and not as a file without pictures.
        if (m_index < 0 || !decoder)
            return unreadable(QStringLiteral("The movie's pictures are of a kind this system can't decode."));
        m_stream = m_format->streams[m_index];
        m_decoder = decoder;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_frame || !m_packet) return unreadable(QStringLiteral("Out of memory."));
        // Zero lets FFmpeg choose the number of threads; decodeThreads() can change it until the
        // first packet is fed.
        if (const QString why = openDecoder(0); !why.isEmpty()) return unreadable(why);
        m_info.size = QSize(m_codec->width, m_codec->height);
        if (m_info.size.isEmpty()) return noMovie(QStringLiteral("The movie's picture has no size."));
        const AVRational rate = av_guess_frame_rate(m_format, m_stream, nullptr);
        m_info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        m_origin = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
        // Must come after m_origin is set: the measuring subtracts it from the last time stamp and
        // seeks back to it.
        measure();
        return {};
    }

    // Has a meaning only after start() returned a reason.
    MovieReader::Failure failure() const { return m_failure; }

    MovieReader::Info info() const override { return m_info; }

    std::optional<MovieReader::Frame> next() override
    {
        if (!m_ready.empty()) {
            MovieReader::Frame f = std::move(m_ready.front());
            m_ready.pop_front();
            // Decoded before a change of size.
            const QSize out = m_scale.isEmpty() ? m_info.size : m_scale;
            if (!f.image.isNull() && f.image.size() != out)
                f.image = f.image.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!f.yuv.isNull() && f.yuv.size() != out) {
                // The planes are lent to a bare AVFrame for the scaler. It has no buffer
                // references of its own, so freeing it frees the struct and leaves the picture's
                // memory alone.
                YuvPicture scaled(out);
                AVFrame* from = av_frame_alloc();
                bool ok = from && !scaled.isNull();
                if (ok) {
                    from->format = AV_PIX_FMT_YUV420P;
                    from->width = f.yuv.size().width();
                    from->height = f.yuv.size().height();
                    for (int i = 0; i < 3; ++i) {
                        from->data[i] = f.yuv.bits(i);
                        from->linesize[i] = f.yuv.stride(i);
                    }
                    ok = m_scaler.toYuv(from, scaled);
                }
                av_frame_free(&from);
                if (!ok) {
                    m_error = QStringLiteral("A picture of the movie can't be converted.");
                    return std::nullopt;
                }
                f.yuv = scaled;
            }
            return f;
        }
        return decode();
    }

    // Leaves in m_ready the picture showing at t, the last one that starts at or before it, and
    // the one after it if there is one, since that had to be decoded to know. With pictures at
    // 0.96, 1.00 and 1.04, a seek to 1.01 keeps 1.00 and 1.04, and next() gives them in that
    // order.
    bool seek(double t) override
    {
        m_ready.clear();
        // Rounded down so the target never lies after t: with a time base of 1/1000 and an origin
        // of 0, 1.2345 s becomes 1234. The target is also the upper limit of the seek, which keeps
        // it from landing on a later keyframe.
        const std::int64_t target = m_origin + std::int64_t(std::floor(t / av_q2d(m_stream->time_base)));
        int r = avformat_seek_file(m_format, m_index, INT64_MIN, target, target, 0);
        // No place to enter at or before the target: start from the beginning and decode forward
        // from there.
        if (r < 0) r = avformat_seek_file(m_format, m_index, INT64_MIN, m_origin, m_origin, 0);
        if (r < 0) {
            m_error = QStringLiteral("The movie can't be read there: %1").arg(averror(r));
            return false;
        }
        // Drops the frames the decoder still holds from the old position and takes it out of
        // draining; without this, a seek after the end would yield no picture.
        avcodec_flush_buffers(m_codec);
        m_ended = false;
        m_draining = false;
        std::optional<MovieReader::Frame> showing;
        while (auto f = decode()) {
            // The small allowance lets a picture's own time, passed back as t, find that same
            // picture in spite of rounding.
            if (f->t <= t + 1e-9) {
                showing = std::move(f);
                continue;
            }
            if (showing) m_ready.push_back(std::move(*showing));
            m_ready.push_back(std::move(*f));
            return true;
        }
        // No later picture came, so the last one at or before t stands, as with a moment past the
        // end of the movie.
        if (showing) {
            m_ready.push_back(std::move(*showing));
            return true;
        }
        if (!m_error.isEmpty()) return false;
        m_error = QStringLiteral("The movie has no picture there.");
        return false;
    }

    // An empty size means the movie's own. Pictures already waiting in m_ready are brought to the
    // new size by next().
    void scaleTo(QSize size) override { m_scale = size; }
    void readYuv(bool yuv) override { m_yuv = yuv; }

    // Returns true without changing anything once a packet has been fed, so true doesn't promise
    // the number asked for. The measuring in start() reads packets but feeds none, so the choice
    // is still open after it.
    bool decodeThreads(int threads) override
    {
        if (threads == m_threads || m_fed) return true;
        avcodec_free_context(&m_codec);
        if (const QString why = openDecoder(threads); !why.isEmpty()) {
            m_error = why;
            return false;
        }
        return true;
    }

    QString error() const override { return m_error; }

private:
    // The stream's parameters and the thread count must be in the context before avcodec_open2,
    // which sets the decoder up from them.
    QString openDecoder(int threads)
    {
        m_codec = avcodec_alloc_context3(m_decoder);
        if (!m_codec) return QStringLiteral("Out of memory.");
        avcodec_parameters_to_context(m_codec, m_stream->codecpar);
        m_codec->thread_count = threads;
        if (int r = avcodec_open2(m_codec, m_decoder, nullptr); r < 0)
            return QStringLiteral("The movie's pictures can't be decoded: %1").arg(averror(r));
        m_threads = threads;
        return {};
    }

    double seconds(std::int64_t ts) const { return double(ts - m_origin) * av_q2d(m_stream->time_base); }

    // The duration from the container when it knows it, else from the last packet: a movie
    // whose writer died has no total written anywhere.
    void measure()
    {
        if (m_stream->duration != AV_NOPTS_VALUE && m_stream->duration > 0) {
            m_info.duration = double(m_stream->duration) * av_q2d(m_stream->time_base);
            return;
        }
        // Reads through all packets without decoding. The greatest end counts, not the last
        // packet's, because packets are stored in decoding order: times 0, 3, 1, 2 of length 1
        // give an end of 4, where the last packet alone would give 3.
        std::int64_t end = AV_NOPTS_VALUE;
        while (av_read_frame(m_format, m_packet) >= 0) {
            if (m_packet->stream_index == m_index && m_packet->pts != AV_NOPTS_VALUE)
                end = std::max(end == AV_NOPTS_VALUE ? m_packet->pts : end,
                               m_packet->pts + std::max<std::int64_t>(m_packet->duration, 0));
            av_packet_unref(m_packet);
        }
        if (end != AV_NOPTS_VALUE)
            m_info.duration = seconds(end);
        else if (m_format->duration != AV_NOPTS_VALUE)
            m_info.duration = double(m_format->duration) / AV_TIME_BASE;
        // The reading may have left the file at its end; the first decode() needs it back at the
        // start.
        avformat_seek_file(m_format, m_index, INT64_MIN, m_origin, m_origin, 0);
    }

    // Asks for a frame first and reads a packet only when the decoder wants more, since one packet
    // may yield no frame or several. When the file ends, the decoder is drained once for the
    // frames it held back.
    std::optional<MovieReader::Frame> decode()
    {
        for (;;) {
            int r = avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) return convert();
            if (r == AVERROR_EOF) return std::nullopt;
            if (r != AVERROR(EAGAIN)) {
                m_error = QStringLiteral("A picture of the movie can't be decoded: %1").arg(averror(r));
                return std::nullopt;
            }
            if (m_draining) return std::nullopt;
            if (m_ended) {
                // A null packet tells the decoder that nothing follows, so it releases its delayed
                // frames and then reports the end.
                avcodec_send_packet(m_codec, nullptr);
                m_draining = true;
                continue;
            }
            r = av_read_frame(m_format, m_packet);
            if (r < 0) {
                // The end, or a file cut short: what was read is all there is.
                m_ended = true;
                continue;
            }
            if (m_packet->stream_index == m_index) {
                m_fed = true;
                r = avcodec_send_packet(m_codec, m_packet);
                // A packet the decoder finds invalid is skipped, so one damaged spot doesn't end
                // the movie.
                if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
                    av_packet_unref(m_packet);
                    m_error = QStringLiteral("A picture of the movie can't be decoded: %1").arg(averror(r));
                    return std::nullopt;
                }
            }
            // Every packet read holds a reference, also those of other streams, and must be let go
            // before the next read.
            av_packet_unref(m_packet);
        }
    }

    std::optional<MovieReader::Frame> convert()
    {
        const QSize out = m_scale.isEmpty() ? m_info.size : m_scale;
        if (m_yuv) return convertYuv(out);
        // A picture its last taker has let go is filled again: a fresh one a frame would be
        // megabytes of new pages to fault in.
        QImage* picture = &m_pictures.front();
        for (QImage& p : m_pictures)
            if (p.isNull() || (p.isDetached() && p.size() == out)) {
                picture = &p;
                break;
            }
        // If no slot was free, the first is replaced by a new image; whoever still holds the old
        // one keeps its pixels. Drawing into a shared image would make Qt copy it first.
        if (picture->size() != out || !picture->isDetached()) *picture = QImage(out, QImage::Format_RGB32);
        QImage& image = *picture;
        if (image.isNull() || !m_scaler.toImage(m_frame, image)) {
            av_frame_unref(m_frame);
            m_error = QStringLiteral("A picture of the movie can't be converted.");
            return std::nullopt;
        }
        // Read before the unref, which clears the frame's time stamps.
        const double t = timeOf(m_frame);
        av_frame_unref(m_frame);
        return MovieReader::Frame{image, t, {}};
    }

    // The decoder's own picture when it is already 4:2:0 at the size wanted (a reference, no
    // copy), else one converted into.
    std::optional<MovieReader::Frame> convertYuv(QSize out)
    {
        YuvPicture picture;
        if (m_frame->format == AV_PIX_FMT_YUV420P && QSize(m_frame->width, m_frame->height) == out &&
            m_frame->linesize[0] > 0 && m_frame->linesize[1] > 0 && m_frame->linesize[2] > 0) {
            if (AVFrame* held = av_frame_clone(m_frame))
                picture = YuvPicture(out, {held->data[0], held->data[1], held->data[2]},
                                     {held->linesize[0], held->linesize[1], held->linesize[2]},
                                     std::shared_ptr<void>(held, [](void* p) {
                                         auto* f = static_cast<AVFrame*>(p);
                                         av_frame_free(&f);
                                     }));
        } else {
            picture = YuvPicture(out);
            if (!picture.isNull() && !m_scaler.toYuv(m_frame, picture)) picture = YuvPicture();
        }
        if (picture.isNull()) {
            av_frame_unref(m_frame);
            m_error = QStringLiteral("A picture of the movie can't be converted.");
            return std::nullopt;
        }
        // The clone above has its own references to the planes, so m_frame can be let go while the
        // picture lives on; its deleter frees the clone with the last holder.
        const double t = timeOf(m_frame);
        av_frame_unref(m_frame);
        return MovieReader::Frame{QImage(), t, picture};
    }

    // A frame without any time stamp is placed at 0.
    double timeOf(const AVFrame* frame) const
    {
        const std::int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        return ts == AV_NOPTS_VALUE ? 0 : seconds(ts);
    }

    AVFormatContext* m_format = nullptr;
    const AVCodec* m_decoder = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    FfmpegScaler m_scaler;
    int m_index = -1;
    // The stream's first time stamp, in its time base units; the times handed out count from here.
    // With an origin of 1000 and a base of 1/1000, a stamp of 1500 is 0.5 s.
    std::int64_t m_origin = 0;
    MovieReader::Info m_info;
    QSize m_scale;
    // The pictures handed out, reused once every taker has let go.
    std::array<QImage, 10> m_pictures;
    QString m_error;
    // The file gives no more packets; m_draining follows once the decoder has been told. seek()
    // clears both.
    bool m_ended = false;
    bool m_draining = false;
    bool m_yuv = false;
    int m_threads = 0;
    // A packet has gone to the decoder: it can't be opened again with other threads.
    bool m_fed = false;
    std::deque<MovieReader::Frame> m_ready;
    MovieReader::Failure m_failure = MovieReader::Failure::unreadable;
};

} // namespace

// Both out parameters may be null and are written only on failure. The half-opened movie is
// destroyed on return, after its reason has been taken.
std::unique_ptr<MovieReader::Movie> FfmpegMovieReader::open(const std::filesystem::path& file, QString* error,
                                                            Failure* failure)
{
    auto movie = std::make_unique<FfmpegMovie>();
    if (const QString why = movie->start(file); !why.isEmpty()) {
        if (error) *error = why;
        if (failure) *failure = movie->failure();
        return nullptr;
    }
    return movie;
}
