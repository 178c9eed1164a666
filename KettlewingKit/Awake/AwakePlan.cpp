/*
 * Holds the rules for how long the computer stays awake: building a plan, deciding whether it
 * still holds, putting it into words and storing it as JSON. decide() judges a plan against a
 * snapshot passed in and changes nothing, so the caller has to ask again as time passes. The kind
 * selects which fields count, and describe(), decide(), toJson() and the comparison each branch on
 * it. End times come in and go out as seconds since 1970 but are stored from 2001, so code that
 * touches the stored number directly must mind the offset.
 */
#include "KettlewingKit/Awake/AwakePlan.h"

#include "KettlewingKit/Core/ShortTime.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// Seconds between 1970-01-01 and 2001-01-01, the reference date of the stored form.
constexpr double planReferenceOffset = 978307200.0;

// Shared by toJson() and fromJson(). Changing one of them makes plans stored earlier unreadable.
const QString indefinitelyKey = QStringLiteral("indefinitely");
const QString untilKey = QStringLiteral("until");
const QString whileAppKey = QStringLiteral("whileApp");
const QString whileChangingKey = QStringLiteral("whileChanging");

// Ceiling that saturates instead of overflowing; not-a-number counts as zero.
qint64 ceilingSeconds(double seconds)
{
    if (std::isnan(seconds)) return 0;
    const double c = std::ceil(seconds);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (c >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    // -2^63 itself does fit, so this test is strict while the one above isn't. Casting a double
    // outside the range would be undefined.
    if (c < -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(c);
}

// The end time as the user reads it: short time, with the short date in front when the end
// is not on today's calendar day.
QString endTimeText(double end, double now, const QLocale& locale, const QTimeZone& zone)
{
    // QDateTime counts milliseconds in 64 bits; keep far-off moments inside years 1..9999.
    constexpr double earliest = -62135596800.0, latest = 253402300799.0;
    const auto toDateTime = [&](double t) {
        // Infinity goes to the matching limit. Not-a-number fails the comparison with 0 and
        // becomes the earliest moment, so the cast below gets a value that fits.
        t = std::isfinite(t) ? std::clamp(t, earliest, latest) : (t > 0 ? latest : earliest);
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(t * 1000.0)), zone);
    };
    const QDateTime endTime = toDateTime(end);
    const QString time = shortTime(endTime.time(), locale);
    // Both moments are turned into dates in the same zone. An end at 00:30 seen at 23:50 is only
    // 40 minutes away and still gets its date.
    if (endTime.date() == toDateTime(now).date()) return time;
    return locale.toString(endTime.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

bool readString(const QJsonObject& o, const QString& key, QString& out)
{
    // A missing key yields an undefined value, which fails the type test like a wrong type does.
    // `out` is left alone then.
    const auto v = o.value(key);
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

bool readNumber(const QJsonObject& o, const QString& key, double& out)
{
    const auto v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return false;
    out = v.toDouble();
    return true;
}

// Lets fromJson() set the message and return in one step; `error` may be null.
std::optional<AwakePlan> failure(QString* error, const QString& why)
{
    if (error) *error = why;
    return std::nullopt;
}
} // namespace

AwakePlan AwakePlan::until(double end)
{
    AwakePlan p;
    p.m_kind = Kind::Until;
    // An end of 978307260 is stored as 60, one minute after the reference date.
    p.m_endSinceReference = end - planReferenceOffset;
    return p;
}

AwakePlan AwakePlan::whileApp(const QString& bundleID, const QString& name)
{
    AwakePlan p;
    p.m_kind = Kind::WhileApp;
    p.m_bundleID = bundleID;
    p.m_name = name;
    return p;
}

AwakePlan AwakePlan::whileChanging(const QString& path, double quietSeconds)
{
    AwakePlan p;
    p.m_kind = Kind::WhileChanging;
    p.m_path = path;
    p.m_quietSeconds = quietSeconds;
    return p;
}

AwakePlan AwakePlan::duration(double seconds, double from)
{
    return until(from + seconds);
}

double AwakePlan::end() const
{
    return m_endSinceReference + planReferenceOffset;
}

// For "/a/b//" the loop moves `stop` from 6 to 4, the slash before it is at 2, and the one
// character from 3 on is "b". A path made only of slashes gives "/". Without any slash the search
// yields -1 and the whole name is returned.
QString AwakePlan::lastPathComponent(const QString& path)
{
    qsizetype stop = path.size();
    while (stop > 1 && path.at(stop - 1) == QLatin1Char('/'))
        --stop;
    if (stop == 1 && path.at(0) == QLatin1Char('/')) return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), stop - 1);
    return path.mid(slash + 1, stop - slash - 1);
}

QString AwakePlan::describe(double now, const QLocale& locale, const QTimeZone& zone) const
{
    switch (m_kind) {
    case Kind::Until: {
        const double e = end();
        // Written as a negation so that an end that isn't a number counts as ending too.
        if (!(e > now)) return QStringLiteral("Ending");
        return QStringLiteral("Until ") + endTimeText(e, now, locale, zone) + QStringLiteral(" \u00B7 ") +
               remaining(e - now) + QStringLiteral(" left");
    }
    case Kind::WhileApp:
        return QStringLiteral("While ") + m_name + QStringLiteral(" is open");
    case Kind::WhileChanging:
        return QStringLiteral("While ") + lastPathComponent(m_path) + QStringLiteral(" is changing");
    case Kind::Indefinitely:
        // The kind without fields leaves the switch for the common return. With no default case, a
        // compiler can warn when a new kind isn't handled here.
        break;
    }
    return QStringLiteral("Until you turn it off");
}

QString AwakePlan::remaining(double seconds)
{
    // Rounded up first, so a plan with a fraction of a second left doesn't read "0 s"; 59.2
    // becomes 60 and shows as "1 min".
    const qint64 s = ceilingSeconds(seconds);
    if (s < 60) return QString::number(s) + QStringLiteral(" s");
    // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2, and 3599 give "60 min".
    if (s < 3600) return QString::number((s + 59) / 60) + QStringLiteral(" min");
    // From an hour on, minutes are rounded down and padded to two digits: 3719 seconds leave 119,
    // which gives "1 h 01 min".
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Needs only the part of the snapshot that belongs to the plan's kind. The reasons are whole
// texts, with the application's or file's name in front.
AwakeDecision AwakePlan::decide(const AwakeWorld& world) const
{
    switch (m_kind) {
    case Kind::Until:
        // The end moment itself no longer counts as awake.
        if (world.now < end()) return AwakeDecision::keepAwake();
        return AwakeDecision::end(QStringLiteral("Time is up"));
    case Kind::WhileApp:
        if (world.runningBundleIDs.contains(m_bundleID)) return AwakeDecision::keepAwake();
        return AwakeDecision::end(m_name + QStringLiteral(" quit"));
    case Kind::WhileChanging:
        // Has to come before the subtraction below, which reads the value.
        if (!world.lastChange)
            return AwakeDecision::end(lastPathComponent(m_path) + QStringLiteral(" is gone"));
        // Quiet for exactly quietSeconds already ends the plan: with 60, a change 59 seconds ago
        // keeps it and one 60 seconds ago doesn't.
        if (world.now - *world.lastChange < m_quietSeconds) return AwakeDecision::keepAwake();
        return AwakeDecision::end(lastPathComponent(m_path) + QStringLiteral(" stopped changing"));
    case Kind::Indefinitely:
        break;
    }
    return AwakeDecision::keepAwake();
}

QJsonObject AwakePlan::toJson() const
{
    switch (m_kind) {
    case Kind::Until:
        // Writes the stored number rather than end(), since adding and taking off the offset could
        // round its last digits.
        return {{untilKey, QJsonObject{{QStringLiteral("_0"), m_endSinceReference}}}};
    case Kind::WhileApp:
        return {{whileAppKey,
                 QJsonObject{{QStringLiteral("bundleID"), m_bundleID}, {QStringLiteral("name"), m_name}}}};
    case Kind::WhileChanging:
        return {{whileChangingKey, QJsonObject{{QStringLiteral("path"), m_path},
                                               {QStringLiteral("quietSeconds"), m_quietSeconds}}}};
    case Kind::Indefinitely:
        break;
    }
    return {{indefinitelyKey, QJsonObject()}};
}

std::optional<AwakePlan> AwakePlan::fromJson(const QJsonValue& json, QString* error)
{
    if (!json.isObject()) return failure(error, QStringLiteral("Expected an object."));
    const QJsonObject outer = json.toObject();
    QString caseName;
    int found = 0;
    // Counts the known keys only. Others in the object are ignored, while two known ones leave it
    // unclear which plan is meant and are refused below.
    for (const QString& key : {indefinitelyKey, untilKey, whileAppKey, whileChangingKey}) {
        if (outer.contains(key)) {
            caseName = key;
            ++found;
        }
    }
    if (found != 1) return failure(error, QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue inner = outer.value(caseName);
    if (!inner.isObject())
        return failure(error, QStringLiteral("Expected an object under \"%1\".").arg(caseName));
    const QJsonObject payload = inner.toObject();
    const auto missing = [&](const char* field) {
        return failure(
            error,
            QStringLiteral("Missing or mistyped \"%1\" in \"%2\".").arg(QLatin1String(field), caseName));
    };

    if (caseName == indefinitelyKey) return indefinitely();
    if (caseName == untilKey) {
        // Filled in directly, because the JSON number already counts from 2001 and until() would
        // take the offset off again.
        AwakePlan p;
        p.m_kind = Kind::Until;
        if (!readNumber(payload, QStringLiteral("_0"), p.m_endSinceReference)) return missing("_0");
        return p;
    }
    if (caseName == whileAppKey) {
        QString bundleID, name;
        if (!readString(payload, QStringLiteral("bundleID"), bundleID)) return missing("bundleID");
        if (!readString(payload, QStringLiteral("name"), name)) return missing("name");
        return whileApp(bundleID, name);
    }
    // Exactly one known key was found and three have been dealt with, so this is whileChanging.
    QString path;
    double quiet = 0;
    if (!readString(payload, QStringLiteral("path"), path)) return missing("path");
    if (!readNumber(payload, QStringLiteral("quietSeconds"), quiet)) return missing("quietSeconds");
    return whileChanging(path, quiet);
}

// Compares only the fields that belong to the kind. The numbers are compared exactly, which suits
// a plan read back from its own stored form.
bool operator==(const AwakePlan& a, const AwakePlan& b)
{
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case AwakePlan::Kind::Until:
        return a.m_endSinceReference == b.m_endSinceReference;
    case AwakePlan::Kind::WhileApp:
        return a.m_bundleID == b.m_bundleID && a.m_name == b.m_name;
    case AwakePlan::Kind::WhileChanging:
        return a.m_path == b.m_path && a.m_quietSeconds == b.m_quietSeconds;
    case AwakePlan::Kind::Indefinitely:
        break;
    }
    return true;
}

QDebug operator<<(QDebug debug, const AwakePlan& plan)
{
    // Puts the stream's spacing and precision back on return, so the changes made here don't reach
    // what the caller prints next.
    QDebugStateSaver saver(debug);
    debug.nospace() << "AwakePlan(";
    switch (plan.kind()) {
    case AwakePlan::Kind::Until:
        // 17 significant digits are enough to tell any two doubles apart, so two plans that
        // compare unequal don't look alike in a log merely through rounding of the printed number.
        debug << "until " << qSetRealNumberPrecision(17) << plan.end();
        break;
    case AwakePlan::Kind::WhileApp:
        debug << "whileApp " << plan.bundleID() << ", " << plan.name();
        break;
    case AwakePlan::Kind::WhileChanging:
        debug << "whileChanging " << plan.path() << ", " << plan.quietSeconds();
        break;
    case AwakePlan::Kind::Indefinitely:
        debug << "indefinitely";
        break;
    }
    return debug << ')';
}

QDebug operator<<(QDebug debug, const AwakeDecision& decision)
{
    QDebugStateSaver saver(debug);
    if (decision.isKeepAwake()) return debug.nospace() << "AwakeDecision(keepAwake)";
    return debug.nospace() << "AwakeDecision(end " << decision.reason() << ')';
}
