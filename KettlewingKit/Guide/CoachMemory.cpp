/*
 * Decides whether a shortcut tip may come up, counts how often it did, and saves and restores that
 * memory as JSON. shouldShow() only reads, so a caller has to call record() for a shown tip or its
 * limit is never reached. The counts and the muted set share the keys made by key(), while
 * quietApps holds bare app ids.
 */
#include "KettlewingKit/Guide/CoachMemory.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A missing member arrives as an undefined value, which is no array, and so fails like a wrong
// type.
std::optional<QSet<QString>> textSet(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    QSet<QString> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString()) return std::nullopt;
        out.insert(e.toString());
    }
    return out;
}

QJsonArray sortedArray(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    // A QSet has no fixed order; sorting makes equal memories write equal arrays.
    list.sort();
    return QJsonArray::fromStringList(list);
}

} // namespace

bool CoachMemory::shouldShow(const QString& app, const QString& item, qint64 limit) const
{
    const QString k = key(app, item);
    // Tested before the limit, so a muted tip or quiet app stays silent even with a limit of 0.
    if (quietApps.contains(app) || muted.contains(k)) return false;
    if (limit == 0) return true;
    // With a limit of 3 the tip shows at counts 0, 1 and 2, then no more.
    return shown.value(k, 0) < limit;
}

void CoachMemory::record(const QString& app, const QString& item)
{
    // The subscript inserts a 0 for a tip seen for the first time.
    qint64& count = shown[key(app, item)];
    if (count < std::numeric_limits<qint64>::max()) ++count;
}

qint64 CoachMemory::learned(qint64 limit) const
{
    // Without this, every recorded tip would count as learned, since each count is at least 0.
    if (limit == 0) return 0;
    return std::count_if(shown.begin(), shown.end(), [limit](qint64 count) { return count >= limit; });
}

QJsonObject CoachMemory::toJson() const
{
    QJsonObject counts;
    for (auto it = shown.begin(); it != shown.end(); ++it)
        counts.insert(it.key(), it.value());
    return {{QStringLiteral("shown"), counts},
            {QStringLiteral("muted"), sortedArray(muted)},
            {QStringLiteral("quietApps"), sortedArray(quietApps)}};
}

std::optional<CoachMemory> CoachMemory::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue shownValue = o.value(QLatin1String("shown"));
    if (!shownValue.isObject()) return std::nullopt;
    const auto muted = textSet(o.value(QLatin1String("muted")));
    const auto quiet = textSet(o.value(QLatin1String("quietApps")));
    if (!muted || !quiet) return std::nullopt;
    CoachMemory memory;
    const QJsonObject counts = shownValue.toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A count is a whole number; one below zero counts as never shown.
        if (!it->isDouble()) return std::nullopt;
        const double d = it->toDouble();
        // 9e15 lies just under 2^53, up to which a double holds every whole number exactly, so the
        // cast below loses nothing.
        if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 9e15) return std::nullopt;
        memory.shown.insert(it.key(), std::max<qint64>(qint64(d), 0));
    }
    memory.muted = *muted;
    memory.quietApps = *quiet;
    return memory;
}
