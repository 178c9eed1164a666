/*
 * Records a lesson as two files that share one time line: a movie of the screen, and a track of
 * the Stage's marks, pointer and chapters timed from the movie's first frame. start() hooks into
 * the Stage's events on the main thread and leaves opening the writer and the capture to a pool of
 * one thread. Mark and board events are then turned into track events, and a timer rewrites the
 * track while it is changing. stop() queues the finishing on the same pool, behind the start job,
 * and the answers of both return to the main thread through onMain().
 */
#include "Kettlewing/Tape/TapeRecorder.h"

#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageSpace.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/MovieWriter.h"
#include "Platform/Platform.h"
#include "Platform/ScreenStream.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <cmath>
#include <mutex>

// What the worker, the capture thread and the main thread share.
struct TapeRecorder::Pipeline {
    std::shared_ptr<ScreenStream> screen = Platform::shared<ScreenStream>();
    std::shared_ptr<MovieWriter> writer = Platform::shared<MovieWriter>();
    // Guards the three members below it.
    std::mutex mutex;
    std::shared_ptr<MovieWriter::Output> output;
    // Holding this keeps the capture running; letting go of it ends the capture.
    std::shared_ptr<void> stream;
    bool stopped = false;

    // When the first frame was taken, on the capture's clock; nothing while there is no output or
    // no frame yet.
    std::optional<double> first()
    {
        std::lock_guard lock(mutex);
        return output ? output->first() : std::nullopt;
    }
};

namespace {
// Runs `f` on the main thread unless the recorder is gone by then.
template <typename F> void onMain(TapeRecorder* recorder, F f)
{
    // Posted to the application object, which lives on the main thread, and the guard is tested
    // there when the call runs, not when it is posted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = QPointer<TapeRecorder>(recorder), f = std::move(f)]() mutable {
            if (guard) f(guard.data());
        },
        Qt::QueuedConnection);
}
} // namespace

TapeRecorder::Stage TapeRecorder::liveStage()
{
    Stage s;
    s.board = [] { return StageController::shared().board(); };
    s.origins = [] { return StageController::shared().windowOrigins(); };
    s.pointer = []() -> std::optional<QPointF> {
        const StageController& stage = StageController::shared();
        // Without an open Stage and its pointer tool there is no position, and samplePointer()
        // records that as the pointer being gone.
        if (!stage.isOpen() || stage.tool() != StageTool::pointer) return std::nullopt;
        return StageSpace::mouse();
    };
    return s;
}

std::shared_ptr<TapeRecorder> TapeRecorder::live(const QUuid& id, const QScreen* screen,
                                                 const std::filesystem::path& folder)
{
    // Must be owned by a shared_ptr, as stop() takes a share of it to stay alive until the movie
    // is finished.
    auto recorder = std::make_shared<TapeRecorder>(id, displayOf(screen), folder);
    StageController& stage = StageController::shared();
    QObject::connect(&stage, &StageController::openChanged, recorder.get(), [r = recorder.get(), &stage] {
        if (!stage.isOpen()) r->stageClosed();
    });
    return recorder;
}

TapeRecorder::Display TapeRecorder::displayOf(const QScreen* screen)
{
    // An empty display gives an empty movie size, which start() reports as a failure.
    if (!screen) return {};
    return {QRectF(screen->geometry()), screen->devicePixelRatio()};
}

// The size in pixels, at most 1920 wide with the shape kept: 1440 by 900 points at scale 2 would
// be 2880 wide, so it becomes 1920 by 1200. Both sides are rounded down to even numbers, 901 to
// 900, as common video formats store colour at half the resolution.
QSize TapeRecorder::movieSize(QSizeF points, double scale)
{
    if (points.width() <= 0 || points.height() <= 0 || scale <= 0) return {};
    const double w = std::min(1920.0, points.width() * scale);
    const double h = points.height() * w / points.width();
    auto even = [](double v) { return int(v) / 2 * 2; };
    return QSize(even(w), even(h));
}

TapeRecorder::TapeRecorder(const QUuid& id, const Display& display, std::filesystem::path folder, Stage stage,
                           QObject* parent)
    : QObject(parent), m_id(id), m_display(display), m_folder(std::move(folder)), m_stage(std::move(stage)),
      m_pipe(std::make_shared<Pipeline>())
{
    m_started =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(Platform::get<Clock>().now() * 1000)), Qt::UTC);
    // One thread, so the job from stop() can't overtake the one from start().
    m_pool.setMaxThreadCount(1);
    m_rewrite.setInterval(rewriteMs);
    connect(&m_rewrite, &QTimer::timeout, this, [this] {
        if (m_dirty) writeTrack();
    });
}

TapeRecorder::~TapeRecorder()
{
    // The jobs hold a plain pointer to this recorder, so they must be over before its members go.
    m_pool.waitForDone();
    // Dropped without a stop: the capture ends with us, the movie is finished as it stands.
    std::lock_guard lock(m_pipe->mutex);
    m_pipe->stopped = true;
    m_pipe->stream.reset();
}

void TapeRecorder::start(std::function<void(std::optional<QString>)> done)
{
    if (m_startedOnce || m_stopped) return;
    m_startedOnce = true;

    // Marks already on the board enter the track at time 0, and this copy is what the next board
    // is compared with.
    m_last = onScreen(m_stage.board());
    for (const StageMark& m : m_last.marks)
        append(TapeEvent::add(0, m));
    QPointer<TapeRecorder> self(this);
    StageEvents::shared().onMark.append([self](const StageMark& m) {
        // These handlers can outlive the recorder in the shared lists, so each asks first whether
        // it is still there and recording.
        if (self && !self->m_stopped) self->mark(m);
    });
    StageEvents::shared().onBoard.append([self](const StageBoard& b) {
        if (self && !self->m_stopped) self->board(b);
    });

    // Where recovery finds the display if we never get to stop.
    const TapeInfo unfinished(m_id, QStringLiteral("Lesson"), m_started, 0, m_display.frame);
    AtomicFile::write(m_folder / TapeInfo::unfinishedFile.toStdString(), unfinished.encoded().toStdString());
    writeTrack();
    m_rewrite.start();

    const QRectF f = m_display.frame;
    const double k = m_display.scale;
    // From display points to pixels: a display at x 1440 with scale 2 is captured from x 2880. The
    // movie may be smaller than this area.
    const QRect area(int(std::lround(f.x() * k)), int(std::lround(f.y() * k)),
                     int(std::lround(f.width() * k)), int(std::lround(f.height() * k)));
    MovieWriter::Settings settings;
    settings.ownerOnly = true;
    settings.size = movieSize(f.size(), k);
    settings.realTime = true;
    // A fragmented movie stays readable up to its last whole fragment if the recording breaks off.
    settings.fragmented = true;
    const std::filesystem::path file = m_folder / TapeInfo::movieFile.toStdString();
    auto pipe = m_pipe;
    m_pool.start([this, pipe, area, settings, file, done = std::move(done)]() mutable {
        auto fail = [&](const QString& why) {
            onMain(this, [why, done](TapeRecorder* r) {
                if (!r->m_stopped && done) done(why);
            });
        };
        if (settings.size.isEmpty()) return fail(QStringLiteral("no display"));
        {
            std::lock_guard lock(pipe->mutex);
            if (pipe->stopped) return;
        }
        QString error;
        std::shared_ptr<MovieWriter::Output> output = pipe->writer->open(file, settings, &error);
        if (!output) return fail(error);
        {
            std::lock_guard lock(pipe->mutex);
            // Published before the capture starts, so recordingTime() can see the first frame as
            // soon as it arrives.
            pipe->output = output;
        }
        ScreenStream::Listener listener;
        // The listener holds the output itself, so the capture thread needs no lock for each
        // frame.
        listener.frame = [output](const QImage& frame, double at) { output->push(frame, at); };
        std::shared_ptr<void> stream = pipe->screen->start(area, 30, std::move(listener), &error);
        if (!stream) return fail(error);
        {
            std::lock_guard lock(pipe->mutex);
            // A stop that came meanwhile ends the capture at once.
            if (pipe->stopped) return;
            pipe->stream = std::move(stream);
        }
        onMain(this, [done](TapeRecorder* r) {
            if (!r->m_stopped && done) done(std::nullopt);
        });
    });
}

// With the first frame at 12.4 and the capture's clock at 15.0 this is 2.6. Until a frame has come
// it is 0, so anything drawn earlier lands at the start of the movie.
double TapeRecorder::recordingTime() const
{
    const auto first = m_pipe->first();
    if (!first) return 0;
    return std::max(0.0, m_pipe->screen->now() - *first);
}

// Turns marks pinned to a window into marks on the screen, moved by the window's present origin,
// since a tape has no windows to follow. A mark whose window isn't known passes through unchanged.
// Each mark gives exactly one, in the same order, and mark() relies on that.
StageBoard TapeRecorder::onScreen(const StageBoard& board) const
{
    const WindowOrigins origins = m_stage.origins ? m_stage.origins() : WindowOrigins{};
    StageBoard out;
    for (const StageMark& m : board.marks) {
        if (!m.anchor.window) {
            out.marks.append(m);
            continue;
        }
        const auto it = origins.constFind(*m.anchor.window);
        if (it == origins.constEnd()) {
            out.marks.append(m);
            continue;
        }
        StageMark placed = m.offset(*it);
        placed.anchor = StageAnchor::screen();
        out.marks.append(placed);
    }
    return out;
}

void TapeRecorder::append(const TapeEvent& event)
{
    m_track.append(event);
    m_dirty = true;
}

void TapeRecorder::mark(const StageMark& mark)
{
    StageBoard one;
    one.marks.append(mark);
    append(TapeEvent::add(recordingTime(), onScreen(one).marks.first()));
    // Takes in the whole board again, so the next board() doesn't find the new mark missing and
    // add it twice.
    m_last = onScreen(m_stage.board());
}

void TapeRecorder::board(const StageBoard& board)
{
    const StageBoard now = onScreen(board);
    // Compares marks as placed on the screen, so a pinned mark whose window has moved counts as
    // changed. All the events of one comparison get the same time.
    for (const TapeEvent& e : TapeDiff::events(m_last, now, recordingTime()))
        append(e);
    m_last = now;
}

void TapeRecorder::stageClosed()
{
    if (m_stopped || !m_startedOnce || m_last.marks.isEmpty()) return;
    append(TapeEvent::clear(recordingTime()));
    // The board is now empty as far as the track knows, so marks shown later are added afresh.
    m_last = StageBoard{};
}

void TapeRecorder::samplePointer()
{
    if (m_stopped) return;
    const std::optional<QPointF> now = m_stage.pointer ? m_stage.pointer() : std::nullopt;
    // A resting pointer adds no further events, however often it is sampled.
    if (m_lastPointer && *m_lastPointer == now) return;
    append(TapeEvent::pointer(recordingTime(), now));
    m_lastPointer = now;
}

void TapeRecorder::addChapter()
{
    if (m_stopped) return;
    m_track.addChapter(recordingTime());
    m_dirty = true;
}

void TapeRecorder::writeTrack()
{
    m_dirty = false;
    // A failure is silent: the tape then plays with the marks last written, or none.
    AtomicFile::write(m_folder / TapeInfo::trackFile(1).toStdString(), m_track.encoded().toStdString());
}

void TapeRecorder::stop(std::function<void(std::optional<TapeInfo>)> done)
{
    if (m_stopped) return;
    // Set before anything else, so marks, chapters and pointer samples are refused from here on.
    m_stopped = true;
    // Keeps the recorder alive until the last callback has run, even if its owner lets go now.
    m_self = weak_from_this().lock();
    StageEvents::shared().onMark.clear();
    StageEvents::shared().onBoard.clear();
    m_rewrite.stop();

    const double duration = recordingTime();
    // Read now and not in the job, so waiting for the worker doesn't lengthen the movie.
    const double endAt = m_pipe->screen->now();
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(Platform::get<Clock>().now() * 1000)), Qt::UTC);
    const QLocale locale;
    const QDateTime local = now.toLocalTime();
    const QString name = QStringLiteral("Lesson, %1 at %2")
                             .arg(abbreviatedDate(local.date(), locale), shortTime(local.time(), locale));
    const TapeInfo info(m_id, name, m_started, duration, m_display.frame);
    writeTrack();

    auto pipe = m_pipe;
    m_pool.start([this, pipe, endAt, info, done = std::move(done)]() mutable {
        std::shared_ptr<void> stream;
        std::shared_ptr<MovieWriter::Output> output;
        {
            std::lock_guard lock(pipe->mutex);
            pipe->stopped = true;
            // Moved out, so the capture is ended outside the lock.
            stream = std::move(pipe->stream);
            output = pipe->output;
        }
        // No frame comes once the handle is gone.
        stream.reset();
        const QString answer = output ? output->finish(endAt) : QStringLiteral("No picture was recorded.");
        onMain(this, [answer, info, done](TapeRecorder* r) {
            // Moves the last share into this call: the recorder survives `done` and may be
            // destroyed right after it, on the main thread.
            const auto keep = std::move(r->m_self);
            // An empty answer means the movie was finished; otherwise the caller gets nothing in
            // place of the info.
            if (done) done(answer.isEmpty() ? std::optional<TapeInfo>(info) : std::nullopt);
        });
    });
}
