#pragma once

#include "Platform/YuvPicture.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

// Writes movies: H.264 in a QuickTime (.mov) file, frames handed over one at a time with the
// moment they were taken. Encoding runs on a thread of the movie's own, behind a short queue.
class MovieWriter {
public:
    struct Settings {
        // The movie's picture in pixels, both sides even. Frames of another size are scaled
        // to it (proportions are the caller's business).
        QSize size;
        // Frames a second the movie is timed in; frame times are rounded to it.
        int fps = 30;
        // Average bits a second; 0: width × height × 4.
        qint64 bitRate = 0;
        // True: `push` never waits; a frame that finds the queue full is dropped (a recording
        // must keep up with the screen). False: `push` waits for room (an export loses nothing).
        bool realTime = true;
        // Frames waiting for the encoder at most.
        int queue = 6;
        // Threads the encoder may use; 0: as many as it likes (an export the user waits for).
        int threads = 1;
        // True: the file is written in fragments, one a second at least, each complete on
        // disk, so a movie whose writer was killed plays up to its last fragment.
        bool fragmented = true;
        // True: the file is the user's alone (0600) whatever the umask, as a recording kept in
        // the app's own folder is. False: the umask decides, as for a movie the user saves.
        bool ownerOnly = false;
    };

    // What happened to the frames handed over.
    struct Counts {
        quint64 written = 0;
        quint64 dropped = 0;
    };

    // One movie being written. Dropping it without `finish` finishes it.
    class Output {
    public:
        virtual ~Output() = default;
        // Hands over a frame taken at `at`, seconds on the caller's monotonic clock. The first
        // frame accepted is the movie's time 0; later ones are placed by their distance from it.
        // False when the frame was not taken: the queue was full (real time), its time is not
        // after the last frame's, the movie is finished or writing failed. One thread at a time.
        virtual bool push(const QImage& frame, double at) = 0;
        // The same for a picture already in the movie's colours: no conversion before encoding.
        // Its pixels are read later, on the movie's thread: the caller leaves them alone until
        // the picture is detached again.
        virtual bool push(const YuvPicture& frame, double at) = 0;
        // The `at` of the first frame accepted; none before. Any thread.
        virtual std::optional<double> first() const = 0;
        virtual Counts counts() const = 0;
        // Why writing stopped, worded; empty while all is well. Any thread.
        virtual QString failure() const = 0;
        // Writes what is queued and closes the file. With `endAt` (the caller's clock) later
        // than the last frame, that frame is held until then, so the movie lasts to that moment.
        // Blocking; returns the failure, empty on success. A movie with no frame is a failure.
        // A second call returns the first one's answer.
        virtual QString finish(std::optional<double> endAt = std::nullopt) = 0;
    };

    virtual ~MovieWriter() = default;

    // Creates (or replaces) the file and starts the movie's thread. Empty, with `error` worded,
    // when the file can't be made or the encoder is missing. Any thread.
    virtual std::unique_ptr<Output> open(const std::filesystem::path& file, const Settings& settings,
                                         QString* error) = 0;

    // Writes nothing: every open fails, saying movies can't be written here.
    static std::shared_ptr<MovieWriter> unavailable();
};
