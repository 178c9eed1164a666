#pragma once

#include "Platform/YuvPicture.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

// Reads the pictures of a movie file, in order or from any moment. Blocking: use one movie
// from one thread at a time (a worker, never the main thread for long work).
class MovieReader {
public:
    struct Info {
        // The picture in pixels.
        QSize size;
        // Seconds from the first frame to the end of the last.
        double duration = 0;
        // Frames a second the movie is timed in (0 when it doesn't say).
        double frameRate = 0;
    };

    struct Frame {
        Frame(QImage image = {}, double t = 0, YuvPicture yuv = {})
            : image(std::move(image)), t(t), yuv(std::move(yuv))
        {
        }
        // RGB32 (opaque), at the movie's size or the one asked by `scaleTo`; null in YUV.
        QImage image;
        // Seconds from the movie's first frame.
        double t = 0;
        // The picture in YUV (see `readYuv`); null otherwise.
        YuvPicture yuv;
    };

    class Movie {
    public:
        virtual ~Movie() = default;
        virtual Info info() const = 0;
        // The next frame in time order; none at the end or when a frame can't be decoded
        // (`error` then says why).
        virtual std::optional<Frame> next() = 0;
        // Exact: the next frame returned is the one showing at `t`, the last whose time is at
        // or before it (the first frame for an earlier `t`, the last for a later one). False,
        // with `error` set, when the movie can't be read there.
        virtual bool seek(double t) = 0;
        // Frames from now on come at this size; empty: the movie's own.
        virtual void scaleTo(QSize size) = 0;
        // True: frames from now on come in `Frame::yuv`, as the movie holds them where it can
        // (no colour conversion), and `image` is null.
        virtual void readYuv(bool yuv) = 0;
        // Before the first frame: how many threads decode. 0, the default, as many as suit the
        // processors; 1 for a caller that keeps the others busy itself, since threads of their
        // own cost the decoder time. False, with `error` set, when the decoder can't restart.
        virtual bool decodeThreads(int threads) = 0;
        virtual QString error() const = 0;
    };

    // Why a movie didn't open.
    enum class Failure {
        // Its bytes couldn't be read (permissions, an I/O error, not a regular file of its own,
        // no way to read movies here): the movie itself may be whole.
        unreadable,
        // Nothing is there, or what is there was read and holds no pictures: an empty file, a
        // movie without a picture track.
        noMovie,
        // What is there was read and isn't a movie this reader can make sense of (its header
        // damaged, say): the pictures after it may still be whole.
        damaged,
    };

    virtual ~MovieReader() = default;

    // Empty, with `error` worded and `failure` saying which kind, when the file is missing,
    // can't be read, isn't a movie or has no pictures.
    virtual std::unique_ptr<Movie> open(const std::filesystem::path& file, QString* error,
                                        Failure* failure = nullptr) = 0;

    // Reads nothing: every open fails, saying movies can't be read here.
    static std::shared_ptr<MovieReader> unavailable();
};
