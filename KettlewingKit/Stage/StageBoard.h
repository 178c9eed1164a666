#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QHash>
#include <QSet>
#include <functional>

// Where each window a mark is pinned to stands now: its frame's top-left corner in global
// top-left points. A window missing from the map is, for the board, not on screen.
using WindowOrigins = QHash<quint32, QPointF>;

// Every mark on the Stage, oldest first: the last one is the newest and drawn on top. Ids are not
// checked for uniqueness; an operation naming an id acts on every mark with it.
struct StageBoard {
    QList<StageMark> marks;

    bool isEmpty() const { return marks.isEmpty(); }

    void add(const StageMark& mark) { marks.append(mark); }
    // Removes and returns the newest mark of `author`; nothing and no change when it has none.
    std::optional<StageMark> undo(const StageAuthor& author);
    // No author: every mark; else every mark of that author, the others keeping their order.
    void clear(const std::optional<StageAuthor>& author = std::nullopt);
    void remove(const QUuid& id);

    // The newest mark whose bounds, grown by `slop`, hold `point` (global top-left points).
    // Window-anchored marks whose window has no origin are skipped.
    std::optional<StageMark> hit(QPointF point, const WindowOrigins& windowOrigins, double slop) const;
    // `point` in the coordinates of a mark with `anchor`; none when its window has no origin.
    static std::optional<QPointF> local(QPointF point, const StageAnchor& anchor,
                                        const WindowOrigins& origins);
    // The marks as they stand on screen now, in board order: pinned marks moved by their
    // window's origin, those whose window is not on screen left out.
    QList<StageMark> onScreen(const WindowOrigins& windowOrigins) const;
    // The window of every pinned mark.
    QSet<quint32> pinnedWindows() const;

    // The board that undoing to `before` gives when the board is `now`: `before`'s marks, less
    // the guest marks withdrawn since (by the guest, the presenter or a filter), then the guest
    // marks added since, in their order.
    static StageBoard restored(const StageBoard& before, const StageBoard& now, const QSet<QUuid>& withdrawn);

    // {"marks":[...]}; "marks" required, other keys ignored; one bad mark fails the board.
    QJsonObject toJson() const;
    static std::optional<StageBoard> fromJson(const QJsonValue& json);

    friend bool operator==(const StageBoard&, const StageBoard&) = default;
};

// What the board takes from anyone: the limits a mark must keep before it is added. Marks come
// from the presenter, from guests over the network and from tape files.
struct StageLimits {
    static constexpr int maxPoints = 20000;
    static constexpr double maxCoordinate = 1.0e6;
    static constexpr double minWidth = 1, maxWidth = 24;
    static constexpr double minStampSize = 24, maxStampSize = 240;
    static constexpr int maxMarksPerGuest = 300;
    static constexpr int maxMarks = 10000;

    // Finite points within ±maxCoordinate, 1 to maxPoints of them, a width in range, a stamp of
    // a known id at a size in range with a finite angle.
    static bool isSane(const StageMark& mark, const std::function<bool(const QString&)>& knownStamp);
    // A sane mark, and room for it on `board`: fewer than maxMarks in all, fewer than
    // maxMarksPerGuest of a guest's own.
    static bool admits(const StageBoard& board, const StageMark& mark,
                       const std::function<bool(const QString&)>& knownStamp);
};

// The window a new mark is pinned to.
namespace StagePin {
struct Window {
    quint32 id = 0;
    QRectF frame;     // global top-left points
    int layer = 0;    // 0: ordinary application windows
    qint32 owner = 0; // process id

    friend bool operator==(const Window&, const Window&) = default;
};

// Front to back: the first window of layer 0, not owned by `ownPID`, more than 40 points wide
// and high, whose frame holds `point` (half-open). None leaves the mark on the screen.
std::optional<Window> window(QPointF point, const QList<Window>& windows, qint32 ownPID);
} // namespace StagePin
