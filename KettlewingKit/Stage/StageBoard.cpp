/*
 * Edits, searches, merges and stores the list of marks, and decides what may enter it. Marks
 * pinned to a window are kept relative to its corner: hit testing subtracts the window's origin
 * from the point, while onScreen adds it to the mark. Adding does not consult StageLimits, so a
 * caller has to ask admits first.
 */
#include "KettlewingKit/Stage/StageBoard.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

std::optional<StageMark> StageBoard::undo(const StageAuthor& author)
{
    // The index is signed, so an empty board starts at -1 and the loop does not run.
    for (qsizetype i = marks.size() - 1; i >= 0; --i) {
        if (marks[i].author == author) return marks.takeAt(i);
    }
    return std::nullopt;
}

void StageBoard::clear(const std::optional<StageAuthor>& author)
{
    if (!author) {
        marks.clear();
        return;
    }
    marks.removeIf([&](const StageMark& m) { return m.author == *author; });
}

void StageBoard::remove(const QUuid& id)
{
    marks.removeIf([&](const StageMark& m) { return m.id == id; });
}

std::optional<QPointF> StageBoard::local(QPointF point, const StageAnchor& anchor,
                                         const WindowOrigins& origins)
{
    if (!anchor.window) return point;
    const auto it = origins.constFind(*anchor.window);
    if (it == origins.constEnd()) return std::nullopt;
    // With the window at (100, 50), the global point (130, 70) becomes (30, 20).
    return point - *it;
}

std::optional<StageMark> StageBoard::hit(QPointF point, const WindowOrigins& windowOrigins, double slop) const
{
    for (qsizetype i = marks.size() - 1; i >= 0; --i) {
        const StageMark& m = marks[i];
        const auto p = local(point, m.anchor, windowOrigins);
        if (!p) continue;
        const auto b = m.bounds();
        // Ink without points has no bounds and can't be hit.
        if (!b) continue;
        // The slop is in points and widens the box on all four sides; the test is against the box,
        // not the drawn line.
        if (stageRectContains(b->adjusted(-slop, -slop, slop, slop), *p)) return m;
    }
    return std::nullopt;
}

QList<StageMark> StageBoard::onScreen(const WindowOrigins& windowOrigins) const
{
    // Marks pinned to no window stay where they were drawn: the list itself, shared, as a copy
    // of thousands of marks is a good part of a change to a full board.
    if (std::none_of(marks.begin(), marks.end(),
                     [](const StageMark& m) { return m.anchor.window.has_value(); }))
        return marks;
    QList<StageMark> out;
    out.reserve(marks.size());
    for (const StageMark& m : marks) {
        if (!m.anchor.window) {
            out.append(m);
            continue;
        }
        const auto it = windowOrigins.constFind(*m.anchor.window);
        if (it != windowOrigins.constEnd()) out.append(m.offset(*it));
    }
    return out;
}

QSet<quint32> StageBoard::pinnedWindows() const
{
    QSet<quint32> ids;
    for (const StageMark& m : marks)
        if (m.anchor.window) ids.insert(*m.anchor.window);
    return ids;
}

// For example, with before = host A, guest B and now = host C, guest B, guest D, and B withdrawn,
// the result is A, D. Host marks come from before alone, guest marks from both.
StageBoard StageBoard::restored(const StageBoard& before, const StageBoard& now, const QSet<QUuid>& withdrawn)
{
    // With no guest's mark come or withdrawn since, the board comes back as it was, shared.
    const auto byGuest = [](const StageMark& m) { return !m.author.isHost(); };
    // In this case the loops below would copy exactly before's marks, so returning it gives the
    // same result without the work.
    if (std::none_of(now.marks.begin(), now.marks.end(), byGuest) &&
        std::none_of(before.marks.begin(), before.marks.end(),
                     [&](const StageMark& m) { return byGuest(m) && withdrawn.contains(m.id); }))
        return before;
    // Ids of withdrawn marks go in too. A guest mark in both boards is therefore not added twice,
    // and a withdrawn one can't return through now.
    QSet<QUuid> had;
    for (const StageMark& m : before.marks)
        had.insert(m.id);
    StageBoard out;
    out.marks.reserve(before.marks.size() + now.marks.size());
    // Only guest marks are dropped; a host mark stays even if its id is among the withdrawn.
    for (const StageMark& m : before.marks)
        if (!(!m.author.isHost() && withdrawn.contains(m.id))) out.marks.append(m);
    for (const StageMark& m : now.marks)
        if (!m.author.isHost() && !had.contains(m.id)) out.marks.append(m);
    return out;
}

QJsonObject StageBoard::toJson() const
{
    QJsonArray array;
    for (const StageMark& m : marks)
        array.append(m.toJson());
    return {{QStringLiteral("marks"), array}};
}

std::optional<StageBoard> StageBoard::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonValue array = json.toObject().value(QStringLiteral("marks"));
    if (!array.isArray()) return std::nullopt;
    StageBoard b;
    for (const QJsonValue& v : array.toArray()) {
        auto m = StageMark::fromJson(v);
        if (!m) return std::nullopt;
        b.marks.append(std::move(*m));
    }
    return b;
}

namespace {
bool finiteWithin(double v, double limit)
{
    return std::isfinite(v) && std::abs(v) <= limit;
}
} // namespace

bool StageLimits::isSane(const StageMark& mark, const std::function<bool(const QString&)>& knownStamp)
{
    if (const auto* s = mark.stamp()) {
        // The function is tested before it is called, as calling an empty std::function throws;
        // without one, no stamp is sane. A NaN size fails both comparisons.
        return finiteWithin(s->center.x(), maxCoordinate) && finiteWithin(s->center.y(), maxCoordinate) &&
               s->size >= minStampSize && s->size <= maxStampSize && std::isfinite(s->angle) && knownStamp &&
               knownStamp(s->stampID);
    }
    const InkStroke& ink = *mark.ink();
    if (ink.points.isEmpty() || ink.points.size() > maxPoints) return false;
    // Written as a negated range so that a NaN width is refused as well.
    if (!(ink.width >= minWidth && ink.width <= maxWidth)) return false;
    for (const QPointF& p : ink.points)
        if (!finiteWithin(p.x(), maxCoordinate) || !finiteWithin(p.y(), maxCoordinate)) return false;
    return true;
}

bool StageLimits::admits(const StageBoard& board, const StageMark& mark,
                         const std::function<bool(const QString&)>& knownStamp)
{
    if (board.marks.size() >= maxMarks || !isSane(mark, knownStamp)) return false;
    if (mark.author.isHost()) return true;
    int own = 0;
    // The count rises only on the author's own marks. With 299 of them the new mark is let in as
    // the 300th; with 300 the loop refuses it. The host skips this quota but not maxMarks.
    for (const StageMark& m : board.marks)
        if (m.author == mark.author && ++own >= maxMarksPerGuest) return false;
    return true;
}

namespace StagePin {
std::optional<Window> window(QPointF point, const QList<Window>& windows, qint32 ownPID)
{
    for (const Window& w : windows) {
        if (w.layer != 0 || w.owner == ownPID) continue;
        // A window that is too small doesn't end the search: the ones behind it are still tried.
        if (stageRectContains(w.frame, point) && w.frame.width() > 40 && w.frame.height() > 40) return w;
    }
    return std::nullopt;
}
} // namespace StagePin
