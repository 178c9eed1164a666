#include "Kettlewing/Tape/TapeExport.h"

#include "Kettlewing/Stage/StageDraw.h"
#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"

#include <QPainter>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <array>
#include <chrono>

namespace fs = std::filesystem;

namespace TapeExport {

Looks snapshot(const TapeTrack& track, StampLibrary& library, const PointerStyle& pointer)
{
    Looks looks;
    looks.pointer = pointer;
    for (const TapeEvent& e : track.events) {
        const auto* add = std::get_if<TapeEvent::Add>(&e.change);
        if (!add) continue;
        const StampMark* stamp = add->mark.stamp();
        if (stamp && !looks.stamps.contains(stamp->stampID))
            looks.stamps.insert(stamp->stampID, library.look(stamp->stampID));
    }
    return looks;
}

OverlayCache::OverlayCache(const TapeInfo& info, const TapeTrack& track, Looks looks)
    : m_info(info), m_track(track), m_looks(std::move(looks)), m_cursor(m_track)
{
}

QImage OverlayCache::image(double at, QSize size)
{
    QMutexLocker lock(&m_mutex);
    const TapeTrack::State& state = m_cursor.state(at);
    const qsizetype key = m_cursor.index();
    if (key == m_key && size == m_size) return m_last;
    const bool sameSize = size == m_size;
    m_key = key;
    m_size = size;
    // Let go first, so the marks' picture below is drawn on in place rather than copied.
    m_last = QImage();

    // The marks' picture. The board only grew since it was drawn (the usual case: one more
    // mark): the new marks are drawn over it, which gives the very pixels of drawing them all.
    const QList<StageMark>& marks = state.board.marks;
    const bool grew = sameSize && !m_marks.isNull() && marks.size() >= m_marksDrawn.size() &&
                      std::equal(m_marksDrawn.cbegin(), m_marksDrawn.cend(), marks.cbegin());
    if (marks.isEmpty()) {
        m_marks = QImage();
        m_marksDrawn.clear();
    } else if (!grew || marks.size() > m_marksDrawn.size()) {
        const qsizetype from = grew ? m_marksDrawn.size() : 0;
        if (!grew) {
            m_marks = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_marks.fill(Qt::transparent);
        }
        QPainter painter(&m_marks);
        prepare(painter, size);
        const QPointF origin = m_info.displayFrame.topLeft();
        for (qsizetype i = from; i < marks.size(); ++i) {
            const StageMark& mark = marks[i];
            if (const InkStroke* ink = mark.ink())
                StageDraw::ink(painter, *ink, origin);
            else if (const StampMark* stamp = mark.stamp())
                StageDraw::stamp(painter, *stamp, origin, m_looks.stamps.value(stamp->stampID));
        }
        painter.end();
        // A copy of its own, mark by mark: sharing the board's list would make the cursor copy
        // the whole board at its next add.
        if (!grew) m_marksDrawn.clear();
        for (qsizetype i = from; i < marks.size(); ++i)
            m_marksDrawn.append(marks[i]);
    }
    if (marks.isEmpty() && !state.pointer) return m_last;

    ++m_drawn;
    if (!state.pointer) {
        m_last = m_marks;
        return m_last;
    }
    QImage picture = m_marks.isNull() ? QImage(size, QImage::Format_ARGB32_Premultiplied) : m_marks.copy();
    if (m_marks.isNull()) picture.fill(Qt::transparent);
    QPainter painter(&picture);
    prepare(painter, size);
    StageDraw::pointer(painter, m_looks.pointer, *state.pointer, {}, m_info.displayFrame.topLeft(), false);
    painter.end();
    m_last = picture;
    return m_last;
}

void OverlayCache::prepare(QPainter& painter, QSize size) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The marks are in points of the recorded display; the movie keeps its proportions.
    const double k = size.width() / std::max(1.0, m_info.displayFrame.width());
    painter.scale(k, k);
}

void run(const Job& job, const Report& report)
{
    using Clock = std::chrono::steady_clock;
    report(0, false, {});
    QString error;
    const auto movie = job.reader ? job.reader->open(job.movie, &error) : nullptr;
    if (!movie) {
        report(1, true, error.isEmpty() ? QStringLiteral("the recording can't be read") : error);
        return;
    }
    const MovieReader::Info source = movie->info();
    MovieWriter::Settings settings;
    settings.size = QSize(source.size.width() / 2 * 2, source.size.height() / 2 * 2);
    settings.fps = source.frameRate > 0 ? std::max(1, int(std::lround(source.frameRate))) : 30;
    settings.realTime = false;
    settings.fragmented = false;

    // Beside the destination, so the last step is a rename on one file system.
    const fs::path partial = job.destination.parent_path() /
                             ("." + job.destination.filename().string() + "." +
                              QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + ".mov");
    const auto discard = [&partial] {
        std::error_code ec;
        fs::remove(partial, ec);
    };
    auto output = job.writer ? job.writer->open(partial, settings, &error) : nullptr;
    if (!output) {
        discard();
        report(1, true, error.isEmpty() ? QStringLiteral("movies can't be written here") : error);
        return;
    }

    OverlayCache cache(job.info, job.track, job.looks);
    const double duration = std::max(source.duration, 0.001);
    auto lastReport = Clock::now();
    // The frames with marks drawn in, reused once the writer has let them go: a fresh picture a
    // frame would be megabytes of new pages to fault in.
    std::array<QImage, 10> canvases;
    while (auto frame = movie->next()) {
        const QImage overlay = cache.image(frame->t, frame->image.size());
        QImage out = frame->image;
        if (!overlay.isNull()) {
            QImage* canvas = &canvases.front();
            for (QImage& c : canvases)
                if (c.isNull() || c.isDetached()) {
                    canvas = &c;
                    break;
                }
            if (canvas->size() != out.size() || canvas->format() != out.format() || !canvas->isDetached())
                *canvas = QImage(out.size(), out.format());
            // Band by band, so the rows copied are still in the cache when the overlay goes on.
            QPainter painter(canvas);
            constexpr int band = 32;
            for (int y = 0; y < out.height(); y += band) {
                const QRect rows(0, y, out.width(), std::min(band, out.height() - y));
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(rows.topLeft(), out, rows);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter.drawImage(rows.topLeft(), overlay, rows);
            }
            painter.end();
            out = *canvas;
        }
        const double t = frame->t;
        // Let go of the decoded picture, so the reader fills it again.
        frame.reset();
        if (!output->push(out, t) && !output->failure().isEmpty()) break;
        if (Clock::now() - lastReport >= std::chrono::milliseconds(300)) {
            lastReport = Clock::now();
            report(std::clamp(t / duration, 0.0, 1.0), false, {});
        }
    }
    QString failure = movie->error();
    const QString finished =
        output->finish(source.duration > 0 ? std::optional(source.duration) : std::nullopt);
    output.reset();
    if (failure.isEmpty()) failure = finished;
    if (failure.isEmpty()) {
        std::error_code ec;
        fs::rename(partial, job.destination, ec);
        if (ec) failure = QString::fromStdString(ec.message());
    }
    if (!failure.isEmpty()) {
        discard();
        report(1, true, failure);
        return;
    }
    report(1, true, {});
}

void start(Job job, Report report)
{
    QThread* thread =
        QThread::create([job = std::move(job), report = std::move(report)] { run(job, report); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace TapeExport
