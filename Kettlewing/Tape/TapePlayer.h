#pragma once

#include "KettlewingKit/Tape/TapeInfo.h"
#include "KettlewingKit/Tape/TapeTrack.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class MovieReader;
class StageTape;

// Plays one lesson tape: the movie's pictures, decoded on a thread of the player's own, and the
// track the window draws over them. Keeps the play position, speed, chapters and versions, and
// lets the presenter step in: the picture freezes, new marks are drawn, and resuming writes
// them as a new version. Main thread only.
class TapePlayer : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Reads and writes the tape's files; must outlive the player.
        StageTape* store = nullptr;
        std::shared_ptr<MovieReader> reader;
        // Seconds on a clock that never goes back. Empty: the system's steady clock.
        std::function<double()> monotonic;
        // The date a new version is made. Empty: now.
        std::function<QDateTime()> now;
    };

    // Over the store's movie reader.
    TapePlayer(const TapeInfo& info, StageTape& store, QObject* parent = nullptr);
    TapePlayer(const TapeInfo& info, Services services, QObject* parent = nullptr);
    ~TapePlayer() override;

    const TapeInfo& info() const { return m_info; }
    const TapeTrack& track() const { return m_track; }
    double time() const { return m_time; }
    bool isPlaying() const { return m_playing; }
    double speed() const { return m_speed; }
    bool intervening() const { return m_intervening; }
    const QList<StageMark>& pending() const { return m_pending; }
    const std::optional<StageMark>& current() const { return m_current; }

    // The picture at the play position (null until the first is decoded), and its time.
    const QImage& frame() const { return m_frame; }
    double frameTime() const { return m_frameTime; }
    // Why the movie can't be shown; empty while it can.
    const QString& movieProblem() const { return m_movieProblem; }

    // Applies at once while playing, else at the next play.
    void setSpeed(double speed);
    void play();
    void pause();
    void toggle();
    // To `seconds`, within 0 and the tape's duration (not a number: 0).
    void seek(double seconds);

    // A chapter here, written into the current version's track; no new version.
    void addChapter();
    void nextChapter();
    void previousChapter();
    // Shows another version and makes it current; an unknown number changes nothing.
    void switchTo(int version);

    // Freezes the picture for drawing. Already stepped in: nothing, the marks drawn so far stay.
    void intervene();
    // Writes the marks drawn, if any, as a new version at this moment, then plays on.
    void resume();
    // Leaves stepping in without writing anything; stays paused.
    void cancel();
    // The mark being drawn, changed as the drag goes.
    void setCurrent(const std::optional<StageMark>& mark);
    // The drag ended: the mark being drawn joins the pending ones.
    void finishCurrent();

    // Moves the play position by the time passed; the play timer calls it.
    void tick();

signals:
    void changed();
    void frameChanged();

private:
    void decoderLoop(const std::filesystem::path& file);
    void want(double t);
    void setTime(double t);
    double now() const;

    Services m_services;
    TapeInfo m_info;
    TapeTrack m_track;
    double m_time = 0;
    bool m_playing = false;
    double m_speed = 1.0;
    bool m_intervening = false;
    QList<StageMark> m_pending;
    std::optional<StageMark> m_current;
    QImage m_frame;
    double m_frameTime = -1;
    QString m_movieProblem;
    QTimer m_timer;
    double m_lastTick = 0;

    // The decoder: the main thread asks for a time, the thread answers with the frame there.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<double> m_wanted;
    bool m_quit = false;
    std::thread m_decoder;
};
