/*
 * Keeps a tape's timed board and pointer changes, replays them up to a given moment, and reads and
 * writes them as JSON. TapeTrack::state and TapeCursor::state both step through apply, the first
 * from a blank state each time, the second from where it stopped. The constructor sorts and append
 * adjusts late times, but fromJson keeps the stored order, so the walks through time stop at the
 * first later event and do not rely on a sorted list. TapeDiff works the other way and turns two
 * boards into events.
 */
#include "KettlewingKit/Tape/TapeTrack.h"

#include "KettlewingKit/Stage/StageJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace StageJson;

namespace {
const QString addKey = QStringLiteral("add");
const QString removeKey = QStringLiteral("remove");
const QString clearKey = QStringLiteral("clear");
const QString pointerKey = QStringLiteral("pointer");
const QString trackPayloadKey = QStringLiteral("_0");
const QString chapterPrefix = QStringLiteral("Chapter ");

// "Chapter " and a whole decimal number that fits 64 bits, nothing else.
bool isNumberedName(const QString& name)
{
    if (!name.startsWith(chapterPrefix)) return false;
    const QStringView rest = QStringView(name).mid(chapterPrefix.size());
    if (rest.isEmpty()) return false;
    qsizetype i = 0;
    // A sign is accepted, so "Chapter -3" counts as numbered and renumber overwrites it.
    if (rest[0] == QLatin1Char('+') || rest[0] == QLatin1Char('-')) i = 1;
    if (i == rest.size()) return false;
    for (qsizetype k = i; k < rest.size(); ++k)
        if (rest[k] < QLatin1Char('0') || rest[k] > QLatin1Char('9')) return false;
    // Digits alone can still be too many: "Chapter 99999999999999999999" does not fit, so it
    // counts as a name of its own and is kept.
    bool ok = false;
    (void)rest.toLongLong(&ok);
    return ok;
}

// The number is the place among all chapters, named ones included: "Intro", "", "Chapter 9" become
// "Intro", "Chapter 2", "Chapter 3". The list must be in time order before the call, or the
// numbers would not follow the tape.
void renumber(QList<TapeChapter>& chapters)
{
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        QString& name = chapters[i].name;
        if (name.isEmpty() || isNumberedName(name)) name = chapterPrefix + QString::number(i + 1);
    }
}

void dropNear(QList<TapeChapter>& chapters, double at)
{
    chapters.removeIf([at](const TapeChapter& c) { return std::abs(c.t - at) < 0.5; });
}

void apply(TapeTrack::State& state, const TapeEvent& event)
{
    std::visit(
        [&state](const auto& change) {
            using C = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<C, TapeEvent::Add>) {
                state.board.remove(change.mark.id);
                state.board.add(change.mark);
            } else if constexpr (std::is_same_v<C, TapeEvent::Remove>) {
                for (const QUuid& id : change.ids)
                    state.board.remove(id);
            } else if constexpr (std::is_same_v<C, TapeEvent::Clear>) {
                state.board.marks.clear();
            } else {
                // Whatever is not matched above is taken for a pointer, so a new kind of change
                // needs its own branch before this one.
                state.pointer = change.point;
            }
        },
        event.change);
}

QJsonObject changeToJson(const TapeEvent::Change& change)
{
    return std::visit(
        [](const auto& c) -> QJsonObject {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, TapeEvent::Add>) {
                return {{addKey, QJsonObject{{trackPayloadKey, c.mark.toJson()}}}};
            } else if constexpr (std::is_same_v<C, TapeEvent::Remove>) {
                QJsonArray ids;
                for (const QUuid& id : c.ids)
                    ids.append(StageMark::idText(id));
                return {{removeKey, QJsonObject{{trackPayloadKey, ids}}}};
            } else if constexpr (std::is_same_v<C, TapeEvent::Clear>) {
                return {{clearKey, QJsonObject()}};
            } else {
                // A hidden pointer is written without a payload, which changeFromJson reads back
                // as hidden.
                if (!c.point) return {{pointerKey, QJsonObject()}};
                return {{pointerKey, QJsonObject{{trackPayloadKey, pointToJson(*c.point)}}}};
            }
        },
        change);
}

std::optional<TapeEvent::Change> changeFromJson(const QJsonValue& json)
{
    const auto c = oneCase(json, {addKey, removeKey, clearKey, pointerKey});
    if (!c) return std::nullopt;
    const QJsonObject& payload = c->second;
    if (c->first == addKey) {
        auto mark = StageMark::fromJson(payload.value(trackPayloadKey));
        if (!mark) return std::nullopt;
        return TapeEvent::Add{std::move(*mark)};
    }
    if (c->first == removeKey) {
        const QJsonValue list = payload.value(trackPayloadKey);
        if (!list.isArray()) return std::nullopt;
        TapeEvent::Remove remove;
        const QJsonArray array = list.toArray();
        remove.ids.reserve(array.size());
        for (const QJsonValue& v : array) {
            const auto id = v.isString() ? StageMark::idFromText(v.toString()) : std::nullopt;
            // One unreadable id refuses the whole change, so a replay does not silently remove
            // fewer marks than the file lists.
            if (!id) return std::nullopt;
            remove.ids.append(*id);
        }
        return remove;
    }
    if (c->first == clearKey) return TapeEvent::Clear{};
    // Only the pointer case is left here. A missing or null point means hidden, while one that is
    // present but unreadable refuses the change.
    const QJsonValue at = payload.value(trackPayloadKey);
    if (at.isUndefined() || at.isNull()) return TapeEvent::Pointer{};
    const auto point = pointFromJson(at);
    if (!point) return std::nullopt;
    return TapeEvent::Pointer{*point};
}
} // namespace

QJsonObject TapeEvent::toJson() const
{
    return {{QStringLiteral("added"), added},
            {QStringLiteral("change"), changeToJson(change)},
            {QStringLiteral("t"), t}};
}

std::optional<TapeEvent> TapeEvent::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto added = boolean(o, QStringLiteral("added"));
    const auto t = number(o, QStringLiteral("t"));
    if (!added || !t) return std::nullopt;
    auto change = changeFromJson(o.value(QStringLiteral("change")));
    if (!change) return std::nullopt;
    return TapeEvent{*t, std::move(*change), *added};
}

TapeTrack::TapeTrack(QList<TapeEvent> events_, QList<TapeChapter> chapters_)
    : events(std::move(events_)), chapters(std::move(chapters_))
{
    // Events may share a time, as the remove and adds of one TapeDiff do, and their order decides
    // the resulting board. An unstable sort could swap them.
    std::stable_sort(events.begin(), events.end(),
                     [](const TapeEvent& a, const TapeEvent& b) { return a.t < b.t; });
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const TapeChapter& a, const TapeChapter& b) { return a.t < b.t; });
}

void TapeTrack::append(TapeEvent event)
{
    // The late event stays last and only its time moves: after one at 5.0, an event at 4.8 is
    // stored at 5.0.
    if (!events.isEmpty() && event.t < events.last().t) event.t = events.last().t;
    events.append(std::move(event));
}

void TapeTrack::addChapter(double at, const std::optional<QString>& name)
{
    // Dropping comes before appending, or the new chapter could remove itself. A missing name goes
    // in empty, for renumber to fill once the sort has settled the places.
    dropNear(chapters, at);
    chapters.append(TapeChapter{at < 0 ? 0.0 : at, name.value_or(QString())});
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const TapeChapter& a, const TapeChapter& b) { return a.t < b.t; });
    renumber(chapters);
}

void TapeTrack::removeChapter(double at)
{
    dropNear(chapters, at);
    // Later numbered names close the gap: with 1, 2 and 3, removing the second turns "Chapter 3"
    // into "Chapter 2".
    renumber(chapters);
}

TapeTrack::State TapeTrack::state(double at) const
{
    State state;
    for (const TapeEvent& event : events) {
        // Stops rather than skips: events stored at 1, 5, 3 give only the first for `at` 3.
        // lastIndex and TapeCursor follow the same rule, and the three must agree.
        if (event.t > at) break;
        apply(state, event);
    }
    return state;
}

TapeTrack TapeTrack::intervening(double at, const QList<StageMark>& marks) const
{
    // Returning here also leaves a track in its stored order, whereas the constructor at the end
    // sorts.
    if (marks.isEmpty()) return *this;
    const double x = at < 0 ? 0.0 : at;
    QList<TapeEvent> result;
    result.reserve(events.size() + marks.size());
    qsizetype i = 0;
    // Events at exactly `x` go first, so the marks land on the board as those events left it. With
    // events at 1, 2, 2, 3 and `x` 2, the marks go in just before 3, and the stable sort keeps
    // them there.
    for (; i < events.size() && events[i].t <= x; ++i)
        result.append(events[i]);
    for (const StageMark& mark : marks)
        result.append(TapeEvent::add(x, mark, true));
    for (; i < events.size(); ++i)
        result.append(events[i]);
    return TapeTrack(std::move(result), chapters);
}

QList<double> TapeTrack::additions() const
{
    QList<double> times;
    for (const TapeEvent& event : events) {
        if (!event.added) continue;
        // Measured from the last time kept, not from the previous event: 1.000, 1.008 and 1.016
        // give 1.000 and 1.016.
        if (!times.isEmpty() && std::abs(event.t - times.last()) <= 0.01) continue;
        times.append(event.t);
    }
    return times;
}

std::optional<TapeChapter> TapeTrack::chapterBefore(double at) const
{
    // With chapters at 10 and 20, 20.5 goes back to 10 and 21.5 to 20, so just after a chapter
    // begins the step leads to the one before.
    for (qsizetype i = chapters.size() - 1; i >= 0; --i)
        if (chapters[i].t < at - 1) return chapters[i];
    return std::nullopt;
}

std::optional<TapeChapter> TapeTrack::chapterAfter(double at) const
{
    // The margin passes over a chapter the tape has all but reached: 19.95 does not lead to 20.
    for (const TapeChapter& c : chapters)
        if (c.t > at + 0.1) return c;
    return std::nullopt;
}

qsizetype TapeTrack::lastIndex(double at) const
{
    // Stored order decides, as for `state`: the first event later than `at` ends the walk.
    const auto later =
        std::find_if(events.begin(), events.end(), [at](const TapeEvent& e) { return e.t > at; });
    // With no event early enough `later` is the beginning, which gives −1. A binary search would
    // need sorted events, which a file need not hold.
    return qsizetype(later - events.begin()) - 1;
}

QJsonObject TapeTrack::toJson() const
{
    QJsonArray chapterList, eventList;
    for (const TapeChapter& c : chapters)
        chapterList.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("t"), c.t}});
    for (const TapeEvent& e : events)
        eventList.append(e.toJson());
    return {{QStringLiteral("chapters"), chapterList}, {QStringLiteral("events"), eventList}};
}

std::optional<TapeTrack> TapeTrack::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue chapterList = o.value(QStringLiteral("chapters"));
    const QJsonValue eventList = o.value(QStringLiteral("events"));
    if (!chapterList.isArray() || !eventList.isArray()) return std::nullopt;
    // Filled directly, because the sorting constructor could change the stored order.
    TapeTrack track;
    const QJsonArray chapterArray = chapterList.toArray();
    track.chapters.reserve(chapterArray.size());
    for (const QJsonValue& v : chapterArray) {
        if (!v.isObject()) return std::nullopt;
        const auto name = string(v.toObject(), QStringLiteral("name"));
        const auto t = number(v.toObject(), QStringLiteral("t"));
        if (!name || !t) return std::nullopt;
        track.chapters.append(TapeChapter{*t, *name});
    }
    const QJsonArray eventArray = eventList.toArray();
    track.events.reserve(eventArray.size());
    for (const QJsonValue& v : eventArray) {
        auto event = TapeEvent::fromJson(v);
        if (!event) return std::nullopt;
        track.events.append(std::move(*event));
    }
    return track;
}

QByteArray TapeTrack::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<TapeTrack> TapeTrack::decoded(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}

namespace TapeDiff {
QList<TapeEvent> events(const StageBoard& from, const StageBoard& to, double t)
{
    if (to.marks.isEmpty()) {
        if (from.marks.isEmpty()) return {};
        return {TapeEvent::clear(t)};
    }
    // Only ids are compared. From A, B to B, C comes a remove of A, then an add of C; B makes no
    // event, even if its place changed.
    QSet<QUuid> oldIDs, newIDs;
    for (const StageMark& m : from.marks)
        oldIDs.insert(m.id);
    for (const StageMark& m : to.marks)
        newIDs.insert(m.id);
    QList<TapeEvent> result;
    QList<QUuid> gone;
    for (const StageMark& m : from.marks)
        if (!newIDs.contains(m.id)) gone.append(m.id);
    if (!gone.isEmpty()) result.append(TapeEvent::remove(t, gone));
    for (const StageMark& m : to.marks)
        if (!oldIDs.contains(m.id)) result.append(TapeEvent::add(t, m));
    return result;
}
} // namespace TapeDiff

const TapeTrack::State& TapeCursor::state(double at)
{
    // Applied changes cannot be undone, so going back means a blank state and a new replay: after
    // 8, asking for 5 starts over, while asking for 8 again does not.
    if (!m_started || at < m_at) {
        m_state = {};
        m_next = 0;
        m_started = true;
    }
    m_at = at;
    const QList<TapeEvent>& events = m_track->events;
    while (m_next < events.size() && events[m_next].t <= at)
        apply(m_state, events[m_next++]);
    // This refers to the cursor's own state, which later calls change, so copy it to keep it.
    return m_state;
}
