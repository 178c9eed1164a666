#pragma once

#include "Kettlewing/Tape/TapeStore.h"
#include "KettlewingKit/Stage/StageBoard.h"
#include "KettlewingKit/Tape/TapeInfo.h"
#include "KettlewingKit/Tape/TapeTrack.h"

#include <QObject>
#include <QRectF>
#include <QSize>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

// One lesson recording: one display filmed into "movie.mov" while the Stage's marks, the laser
// pointer and chapters go on the track. Track and movie share one monotonic clock, the screen
// stream's, whose 0 is the first frame the movie took. Main thread; the capture and the
// encoder run on threads of their own, and starting and finishing the movie on a worker.
class TapeRecorder : public QObject, public TapeRecording, public std::enable_shared_from_this<TapeRecorder> {
    Q_OBJECT
public:
    // What the recorder reads of the Stage; by default the Stage controller's.
    struct Stage {
        std::function<StageBoard()> board;
        // Where pinned marks' windows are now.
        std::function<WindowOrigins()> origins;
        // Where the laser pointer shows (global top-left points); none when it doesn't.
        std::function<std::optional<QPointF>()> pointer;
    };
    static Stage liveStage();

    // The display filmed: its frame in global top-left points and its pixels per point.
    struct Display {
        QRectF frame;
        double scale = 1;
    };
    static Display displayOf(const QScreen* screen);
    // The movie's picture: the display's pixels, at most 1920 wide, its proportions kept, each
    // side cut to an even number.
    static QSize movieSize(QSizeF points, double scale);

    // `folder` is the tape's, made by the caller.
    TapeRecorder(const QUuid& id, const Display& display, std::filesystem::path folder,
                 Stage stage = liveStage(), QObject* parent = nullptr);
    ~TapeRecorder() override;
    // Filming `screen` over the Stage controller, hearing when Stage closes.
    static std::shared_ptr<TapeRecorder> live(const QUuid& id, const QScreen* screen,
                                              const std::filesystem::path& folder);

    // Starts filming; `done` comes once on the main thread: nothing, or why it can't. Not
    // at all when a stop came first (that stop ends whatever the start began).
    void start(std::function<void(std::optional<QString>)> done) override;
    // Seconds since the first frame the movie took; 0 before it.
    double recordingTime() const override;
    // Records the laser pointer when it moved, appeared or went.
    void samplePointer() override;
    void addChapter() override;
    // Stage closed while recording: its marks left the screen, and so they leave the tape.
    void stageClosed();
    // Ends the recording, a start under way included; `done` comes once on the main thread with
    // the new tape's description, or nothing when no usable movie was written. The recorder
    // keeps itself alive until then.
    void stop(std::function<void(std::optional<TapeInfo>)> done) override;

    const TapeTrack& track() const { return m_track; }
    std::filesystem::path folder() const { return m_folder; }
    bool stopped() const { return m_stopped; }

    // How often the track file is rewritten while recording, so a recording cut short keeps
    // its marks.
    static constexpr int rewriteMs = 3000;
    void setRewriteInterval(int ms) { m_rewrite.setInterval(ms); }

private:
    struct Pipeline;

    void mark(const StageMark& mark);
    void board(const StageBoard& board);
    void append(const TapeEvent& event);
    // The board as the screen shows it: pinned marks at their window's place, anchored to the
    // screen, ids kept.
    StageBoard onScreen(const StageBoard& board) const;
    void writeTrack();

    QUuid m_id;
    Display m_display;
    std::filesystem::path m_folder;
    Stage m_stage;
    TapeTrack m_track;
    StageBoard m_last;
    // Never sampled; sampled with no pointer; sampled at a point.
    std::optional<std::optional<QPointF>> m_lastPointer;
    QDateTime m_started;
    bool m_startedOnce = false;
    bool m_stopped = false;
    bool m_dirty = false;
    QTimer m_rewrite;
    std::shared_ptr<Pipeline> m_pipe;
    std::shared_ptr<TapeRecorder> m_self;
    QThreadPool m_pool;
};
