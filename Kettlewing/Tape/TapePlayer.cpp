/*
 * Plays a tape by running two things side by side. On the main thread a timer calls tick(), which
 * moves m_time by the clock and passes through setTime(), so listeners hear of the change and the
 * decoder gets a new wanted time. The decoder thread picks the frame for that time and posts it
 * back as a queued call, so m_frame is set on the main thread. m_wanted and m_quit cross between
 * the threads and are touched under m_mutex. Stepping in runs from intervene() through
 * setCurrent() and finishCurrent() to resume() or cancel().
 */
#include "Kettlewing/Tape/TapePlayer.h"

#include "Kettlewing/Tape/TapeStore.h"
#include "Platform/MovieReader.h"

#include <chrono>
#include <cmath>

namespace {
// Beyond this distance ahead a seek is cheaper than decoding every frame up to the target.
constexpr double decodeAhead = 2.0;
} // namespace

TapePlayer::TapePlayer(const TapeInfo& info, StageTape& store, QObject* parent)
    : TapePlayer(info, Services{&store, store.services().reader, {}, {}}, parent)
{
}

TapePlayer::TapePlayer(const TapeInfo& info, Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_info(info)
{
    // decoderLoop() calls the reader without a null check, so a missing one is replaced before the
    // thread starts.
    if (!m_services.reader) m_services.reader = MovieReader::unavailable();
    if (m_services.store) m_track = m_services.store->track(m_info);
    m_timer.setInterval(1000 / 30);
    connect(&m_timer, &QTimer::timeout, this, &TapePlayer::tick);
    const std::filesystem::path file =
        m_services.store ? m_services.store->folder(m_info.id) / TapeInfo::movieFile.toStdString()
                         : std::filesystem::path();
    m_decoder = std::thread([this, file] { decoderLoop(file); });
    // Asks for the first frame, so a picture can show before anyone presses play.
    want(0);
}

TapePlayer::~TapePlayer()
{
    {
        // Set under the lock so the thread can't miss it between testing its condition and falling
        // asleep. The join must follow, since the thread uses this object's members.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_decoder.join();
}

double TapePlayer::now() const
{
    if (m_services.monotonic) return m_services.monotonic();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TapePlayer::want(double t)
{
    {
        std::lock_guard lock(m_mutex);
        // Overwrites a time not yet taken, so a slow decoder skips to the newest one instead of
        // working through a queue.
        m_wanted = t;
    }
    m_wake.notify_all();
}

void TapePlayer::decoderLoop(const std::filesystem::path& file)
{
    QString error;
    std::unique_ptr<MovieReader::Movie> movie = m_services.reader->open(file, &error);
    if (!movie) {
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                m_movieProblem = error.isEmpty() ? QStringLiteral("The movie can't be read.") : error;
                emit changed();
            },
            Qt::QueuedConnection);
    }
    // `shown` is the frame last picked; `ahead` is one already decoded but still too late to show,
    // kept for the next request.
    std::optional<MovieReader::Frame> shown, ahead;
    for (;;) {
        double t = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_wanted.has_value(); });
            if (m_quit) return;
            t = *m_wanted;
            m_wanted.reset();
        }
        // Without a movie the thread still takes requests, and waits here for the quit.
        if (!movie) continue;
        const double before = shown ? shown->t : -1;
        // With a frame at 5.0 shown, a request for 5.1 decodes onward, while 8.0 (too far) or 4.0
        // (behind) seeks.
        if (shown && t >= shown->t && t - shown->t < decodeAhead) {
            for (;;) {
                if (!ahead) ahead = movie->next();
                if (!ahead || ahead->t > t) break;
                shown = std::move(ahead);
                ahead.reset();
            }
        } else {
            ahead.reset();
            if (movie->seek(t)) shown = movie->next();
        }
        // Several ticks can fall within one frame; its picture is posted once.
        if (!shown || shown->t == before) continue;
        QMetaObject::invokeMethod(
            this,
            [this, image = shown->image, at = shown->t] {
                m_frame = image;
                m_frameTime = at;
                emit frameChanged();
            },
            Qt::QueuedConnection);
    }
}

void TapePlayer::setTime(double t)
{
    m_time = t;
    want(t);
    emit changed();
}

void TapePlayer::setSpeed(double speed)
{
    // Written as a negation so that NaN, which compares false, is refused too.
    if (!(speed > 0) || !std::isfinite(speed)) return;
    if (m_playing) tick(); // the time so far runs at the old speed
    m_speed = speed;
    emit changed();
}

void TapePlayer::play()
{
    if (m_intervening) return;
    // Playing from the last tenth of a second starts over: at 59.95 of 60 it goes back to 0.
    if (m_time >= m_info.duration - 0.1) seek(0);
    // Restarts the measuring, so the time spent paused isn't added by the first tick.
    m_lastTick = now();
    m_playing = true;
    m_timer.start();
    emit changed();
}

void TapePlayer::pause()
{
    m_timer.stop();
    if (!m_playing) return;
    m_playing = false;
    emit changed();
}

void TapePlayer::toggle()
{
    if (m_playing)
        pause();
    else
        play();
}

void TapePlayer::seek(double seconds)
{
    double t = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
    t = std::min(t, std::max(0.0, m_info.duration));
    setTime(t);
}

void TapePlayer::tick()
{
    if (!m_playing) return;
    const double at = now();
    const double passed = std::max(0.0, at - m_lastTick);
    m_lastTick = at;
    // At speed 1.5, 0.04 seconds passed move the position by 0.06.
    double t = m_time + passed * m_speed;
    if (t >= m_info.duration) {
        t = std::max(0.0, m_info.duration);
        m_timer.stop();
        m_playing = false;
    }
    setTime(t);
}

void TapePlayer::addChapter()
{
    m_track.addChapter(m_time);
    if (m_services.store) m_services.store->save(m_track, m_info, m_info.current);
    emit changed();
}

void TapePlayer::nextChapter()
{
    if (const auto c = m_track.chapterAfter(m_time)) seek(c->t);
}

void TapePlayer::previousChapter()
{
    const auto c = m_track.chapterBefore(m_time);
    seek(c ? c->t : 0);
}

void TapePlayer::switchTo(int version)
{
    if (!m_info.version(version)) return;
    m_info.current = version;
    if (m_services.store) {
        m_services.store->save(m_info);
        m_track = m_services.store->track(m_info, version);
    }
    emit changed();
}

void TapePlayer::intervene()
{
    // Again while stepped in would throw away what was drawn.
    if (m_intervening) return;
    pause();
    m_intervening = true;
    m_pending.clear();
    m_current.reset();
    emit changed();
}

void TapePlayer::resume()
{
    if (!m_intervening) return;
    // Cleared before play(), which refuses to run while stepped in. A mark still being dragged is
    // dropped; the pending ones are written.
    m_intervening = false;
    m_current.reset();
    if (!m_pending.isEmpty()) {
        const TapeTrack stepped = m_track.intervening(m_time, m_pending);
        const QString note = QStringLiteral("Stepped in at ") + TapeInfo::clock(m_time);
        const QDateTime made = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
        const int number = m_info.addVersion(note, made);
        if (m_services.store) {
            m_services.store->save(stepped, m_info, number);
            m_services.store->save(m_info);
        }
        m_track = stepped;
        m_pending.clear();
    }
    emit changed();
    play();
}

void TapePlayer::cancel()
{
    if (!m_intervening) return;
    m_intervening = false;
    m_pending.clear();
    m_current.reset();
    emit changed();
}

void TapePlayer::setCurrent(const std::optional<StageMark>& mark)
{
    if (!m_intervening) return;
    m_current = mark;
    emit changed();
}

void TapePlayer::finishCurrent()
{
    if (!m_intervening || !m_current) return;
    m_pending.append(*m_current);
    m_current.reset();
    emit changed();
}
