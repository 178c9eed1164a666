#pragma once

#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Stage/PointerStyle.h"
#include "KettlewingKit/Tape/TapeInfo.h"
#include "KettlewingKit/Tape/TapeTrack.h"
#include "Platform/YuvPicture.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRegion>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class MovieReader;
class MovieWriter;

// A tape written out as an ordinary movie, with the marks and the pointer drawn into every
// frame. Runs off the main thread, so what it draws with is copied beforehand.
namespace TapeExport {

// How every stamp of the track looks and the pointer's style, taken on the main thread.
struct Looks {
    QHash<QString, StampLibrary::Look> stamps;
    PointerStyle pointer;
};
Looks snapshot(const TapeTrack& track, StampLibrary& library, const PointerStyle& pointer);

struct Job {
    TapeInfo info;
    TapeTrack track;
    std::filesystem::path movie;       // the tape's recording
    std::filesystem::path destination; // replaced only once the new movie is whole
    Looks looks;
    std::shared_ptr<MovieReader> reader;
    std::shared_ptr<MovieWriter> writer;
};

// Progress from 0 to 1 while not done, at most every 0.3 s; then exactly one report with
// `done` and an error (empty on success); nothing after it. Called on the export's thread.
using Report = std::function<void(double progress, bool done, const QString& error)>;

// Writes the movie; blocking. The new movie is written beside the destination and renamed over
// it at the end, so a failure leaves what was there before.
void run(const Job& job, const Report& report);
// `run` on a thread of its own; returns at once.
void start(Job job, Report report);

// The picture laid over the frames, remembered while the frames stay between two events.
class OverlayCache {
public:
    OverlayCache(const TapeInfo& info, const TapeTrack& track, Looks looks);
    // The overlay for a frame at `at` of `size` pixels: transparent where nothing is drawn;
    // null when nothing is drawn at all.
    QImage image(double at, QSize size);
    // How many overlays were drawn (not taken from memory).
    int drawn() const { return m_drawn; }
    // Where the last `image` may differ from the one before it (transparent when that was
    // null), in pixels; empty when it is the same picture.
    QRegion changed() const { return m_changed; }

private:
    void prepare(class QPainter& painter, QSize size) const;
    // Where the pointer at `at` (recorded display's points) can change pixels.
    QRect pointerReach(QPointF at, QSize size) const;
    QRect pixelsOf(const QRectF& points, QSize size) const;

    const TapeInfo m_info;
    const TapeTrack m_track;
    const Looks m_looks;
    TapeCursor m_cursor;
    QMutex m_mutex;
    qsizetype m_key = -2;
    QSize m_size;
    QImage m_last;
    // The board's marks drawn so far, and their picture (without the pointer).
    QList<StageMark> m_marksDrawn;
    QImage m_marks;
    int m_drawn = 0;
    QRegion m_changed;
    QRect m_pointer;
};

// The overlay in the movie's colours, laid on each frame as the movie holds it: luma at full
// size, chroma per 2 × 2 block with the block's mean alpha. Converted again only where the
// overlay changed.
class YuvOverlay {
public:
    // `overlay` (premultiplied ARGB) is what to lay on from now on; `changed` where it may
    // differ from the last one given. The whole picture is converted after `reset`, at a new
    // size, or when `changed` covers it.
    void update(const QImage& overlay, const QRegion& changed);
    // Forgets the picture: the next update converts all of it.
    void reset() { m_size = {}; }
    QSize size() const { return m_size; }
    // `under` with the overlay laid on, into `out`; both at the overlay's size. The same
    // pixels come out with `anyProcessor`, which leaves out the instructions only newer
    // processors have.
    void blend(const YuvPicture& under, const YuvPicture& out, bool anyProcessor = false) const;

    struct Span {
        int from = 0, to = 0; // the groups holding anything, [from, to)
    };

private:
    void convert(const QImage& overlay, QRect area);
    // Bytes a row of `m_luma` and of `m_chroma`.
    std::size_t lumaStride() const;
    std::size_t chromaStride() const;

    QSize m_size;
    // Per group of 16 pixels: 16 bytes of 255 − alpha, then 16 of the level times alpha (in
    // levels) for each plane laid on: Y alone, or U and V, which share their alpha. One stream
    // a row for the blend to read.
    std::vector<uchar> m_luma, m_chroma;
    int m_lumaGroups = 0, m_chromaGroups = 0;
    std::vector<Span> m_lumaRows, m_chromaRows;
};

} // namespace TapeExport
