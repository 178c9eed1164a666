#pragma once

#include "KettlewingKit/Stage/StageBoard.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// One timed change of the Stage board or the laser pointer on a lesson tape.
struct TapeEvent {
    // The mark goes on the board; a mark with its id already there is replaced and moves last.
    struct Add {
        StageMark mark;
        friend bool operator==(const Add&, const Add&) = default;
    };
    // The marks with these ids go; unknown ids do nothing.
    struct Remove {
        QList<QUuid> ids;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    // Every mark goes; the pointer stays as it was.
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    // The pointer is at this point (global top-left points), or hidden.
    struct Pointer {
        std::optional<QPointF> point;
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    using Change = std::variant<Add, Remove, Clear, Pointer>;

    double t = 0; // seconds on the movie's clock, 0 at its first frame
    Change change = Clear{};
    bool added = false; // put in by stepping in, not recorded

    static TapeEvent add(double t, const StageMark& mark, bool added = false)
    {
        return {t, Add{mark}, added};
    }
    static TapeEvent remove(double t, QList<QUuid> ids) { return {t, Remove{std::move(ids)}, false}; }
    static TapeEvent clear(double t) { return {t, Clear{}, false}; }
    static TapeEvent pointer(double t, std::optional<QPointF> at) { return {t, Pointer{at}, false}; }

    // {"added":b,"change":{"add"|"remove"|"clear"|"pointer":{...}},"t":n}
    QJsonObject toJson() const;
    static std::optional<TapeEvent> fromJson(const QJsonValue& json);

    friend bool operator==(const TapeEvent&, const TapeEvent&) = default;
};

struct TapeChapter {
    double t = 0;
    QString name;

    friend bool operator==(const TapeChapter&, const TapeChapter&) = default;
};

// The marks half of a lesson tape: the board's changes in time order, and named chapters.
// Events and chapters are kept in non-decreasing time by every operation here; a file read as
// it is stored keeps its order.
struct TapeTrack {
    QList<TapeEvent> events;
    QList<TapeChapter> chapters;

    // What the Stage showed at one moment.
    struct State {
        StageBoard board;
        std::optional<QPointF> pointer;
        friend bool operator==(const State&, const State&) = default;
    };

    TapeTrack() = default;
    // Sorts both lists by time, equal times keeping the given order; names stay as given.
    TapeTrack(QList<TapeEvent> events, QList<TapeChapter> chapters);

    // An event earlier than the last one takes the last one's time.
    void append(TapeEvent event);
    // Replaces chapters less than 0.5 s away, stores a negative time as 0, then renumbers:
    // empty names and "Chapter <number>" become "Chapter <place>".
    void addChapter(double at, const std::optional<QString>& name = std::nullopt);
    void removeChapter(double at);

    // The board and pointer after every event up to and including `at`. A replay from the
    // start: callers that walk forward through time use `TapeCursor`.
    State state(double at) const;
    // The track with `marks` added at `at` (0 when negative) as stepped-in events, after the
    // recorded events at that time. No marks: the track unchanged.
    TapeTrack intervening(double at, const QList<StageMark>& marks) const;
    // The times at which stepping in added marks, one per 0.01 s.
    QList<double> additions() const;
    // The chapter to go back to: the last one more than 1 s before `at`.
    std::optional<TapeChapter> chapterBefore(double at) const;
    // The chapter to go on to: the first one more than 0.1 s after `at`.
    std::optional<TapeChapter> chapterAfter(double at) const;
    // The index of the last event at or before `at` in stored order, −1 when there is none.
    qsizetype lastIndex(double at) const;

    // {"chapters":[{"name":s,"t":n}],"events":[...]}; both keys required, one bad entry fails.
    QJsonObject toJson() const;
    static std::optional<TapeTrack> fromJson(const QJsonValue& json);
    // The file "track-<n>.json": compact, keys sorted.
    QByteArray encoded() const;
    static std::optional<TapeTrack> decoded(const QByteArray& bytes);

    friend bool operator==(const TapeTrack&, const TapeTrack&) = default;
};

// The events that turn one board into another at one time.
namespace TapeDiff {
// Empty new board: one clear (none when the old one is empty too). Otherwise one remove of the
// old ids missing from the new board, then one add per new id, both in board order. An id on
// both boards makes no event, even when its mark changed.
QList<TapeEvent> events(const StageBoard& from, const StageBoard& to, double t);
} // namespace TapeDiff

// Replays a track forward, applying each event once: the player and the export ask for the
// state at times that mostly grow, which a replay from the start would make quadratic. A time
// earlier than the last one asked starts the replay again.
class TapeCursor {
public:
    explicit TapeCursor(const TapeTrack& track) : m_track(&track) {}
    // The same answer as `track.state(at)`. The track must outlive the cursor, unchanged.
    const TapeTrack::State& state(double at);
    // The index of the last event applied, −1 before the first.
    qsizetype index() const { return m_next - 1; }

private:
    const TapeTrack* m_track;
    TapeTrack::State m_state;
    qsizetype m_next = 0;
    double m_at = 0;
    bool m_started = false;
};
