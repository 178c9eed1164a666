/*
 * Builds, numbers and stores the description of one tape, and converts points between the recorded
 * display and a picture of the movie. Writing runs from encoded through toJson, reading from
 * decoded through fromJson, which gives a whole description or nothing. Dates pass through
 * TapeDate both ways and keep whole seconds only, so a description whose dates carry milliseconds
 * does not equal its own copy after a round trip. Reading does not match `current` against the
 * list of versions, so looking it up with version can answer null.
 */
#include "KettlewingKit/Tape/TapeInfo.h"

#include "KettlewingKit/Stage/StageJson.h"
#include "KettlewingKit/Stage/StageMark.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <climits>
#include <cmath>

using namespace StageJson;

namespace {
const QString recordedNote = QStringLiteral("Recorded");

// Digits at `at`, exactly `count` of them.
std::optional<int> digits(QStringView text, qsizetype at, int count)
{
    // Callers ask for fixed columns, so a short text is refused before it is indexed.
    if (at + count > text.size()) return std::nullopt;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        // ASCII digits only: a sign, a space or a digit of another script is refused, where a
        // general number parser would let some of them through.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

std::optional<int> versionNumber(const QJsonObject& o, const QString& key)
{
    const auto n = integer(o, key, INT_MIN, INT_MAX);
    if (!n) return std::nullopt;
    return int(*n);
}
} // namespace

namespace TapeDate {
QString text(const QDateTime& date)
{
    // The closing Z is printed as a fixed letter, so the fields must be taken after the move to
    // UTC.
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

std::optional<QDateTime> fromText(const QString& text)
{
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
    const QStringView s(text);
    // 20 characters is the form with Z, 25 the one with an offset. Checking this first keeps the
    // fixed positions below inside the text.
    if (s.size() != 20 && s.size() != 25) return std::nullopt;
    const auto sep = [&s](qsizetype at, char c) { return s[at] == QLatin1Char(c); };
    if (!sep(4, '-') || !sep(7, '-') || !sep(10, 'T') || !sep(13, ':') || !sep(16, ':')) return std::nullopt;
    const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    int offset = 0;
    if (s.size() == 20) {
        if (!sep(19, 'Z')) return std::nullopt;
    } else {
        if (!sep(19, '+') && !sep(19, '-')) return std::nullopt;
        if (!sep(22, ':')) return std::nullopt;
        const auto oh = digits(s, 20, 2), om = digits(s, 23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign covers hours and minutes together: -05:30 is (5 * 60 + 30) * 60 = 19800, so
        // -19800 seconds.
        offset = (*oh * 60 + *om) * 60 * (sep(19, '-') ? -1 : 1);
    }
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    // Well-formed digits may still name no real moment, such as 30 February or 24:00:00.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}
} // namespace TapeDate

TapeInfo::TapeInfo(const QUuid& id_, const QString& name_, const QDateTime& made_, double duration_,
                   const QRectF& displayFrame_)
    : id(id_), name(name_), made(made_), duration(duration_),
      displayFrame(displayFrame_), versions{Version{1, made_, recordedNote}}, current(1)
{
}

int TapeInfo::addVersion(const QString& note, const QDateTime& when)
{
    int largest = 0;
    bool any = false;
    for (const Version& v : std::as_const(versions)) {
        // The list may be in any order, so all of it is searched: 1, 4, 2 give 5 next. `any` lets
        // the first number start the search, so -5 and -3 give -2.
        largest = any ? std::max(largest, v.number) : v.number;
        any = true;
    }
    // A file numbered at the very top leaves no number above it: nothing is added then.
    if (any && largest == INT_MAX) {
        // The existing top version becomes current, and `note` and `when` go unused.
        current = largest;
        return largest;
    }
    const int number = any ? largest + 1 : 1;
    versions.append(Version{number, when, note});
    current = number;
    return number;
}

const TapeInfo::Version* TapeInfo::version(int number) const
{
    // The first match wins if a file repeats a number. The pointer leads into `versions`, so do
    // not keep it across addVersion or another change of the list.
    for (const Version& v : versions)
        if (v.number == number) return &v;
    return nullptr;
}

QPointF TapeInfo::fromVideo(QPointF point, QSizeF size) const
{
    if (!(size.width() > 0 && size.height() > 0)) return point;
    const QRectF d = displayFrame.normalized();
    // The point becomes a share of the picture, then of the display. With a display at (100, 50)
    // of 1600 by 900 and a picture of 800 by 450, (400, 225) is half way along both and lands on
    // (900, 500).
    return {d.left() + point.x() / size.width() * d.width(),
            d.top() + point.y() / size.height() * d.height()};
}

QPointF TapeInfo::toVideo(QPointF point, QSizeF size) const
{
    // Normalizing turns a negative width or height positive and moves the left or top edge to
    // match. The display is the divisor here, so it is what the guard tests.
    const QRectF d = displayFrame.normalized();
    if (!(d.width() > 0 && d.height() > 0)) return point;
    return {(point.x() - d.left()) / d.width() * size.width(),
            (point.y() - d.top()) / d.height() * size.height()};
}

QString TapeInfo::clock(double seconds)
{
    // Far beyond any tape; keeps an infinite time from overflowing the integer.
    constexpr double most = 1.0e15;
    // NaN is replaced before the clamp, which would pass it on to the integer conversion.
    double whole = std::isnan(seconds) ? 0.0 : std::floor(seconds);
    whole = std::clamp(whole, 0.0, most);
    const qint64 s = qint64(whole);
    // 3599.9 gives "59:59" and 3725.9 gives "1:02:05".
    if (s < 3600) return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

QString TapeInfo::trackFile(int version)
{
    return QStringLiteral("track-") + QString::number(version) + QStringLiteral(".json");
}

QString TapeInfo::folderName(const QUuid& id)
{
    return StageMark::idText(id);
}

QString TapeInfo::speedName(double speed)
{
    if (speed == 1.0) return QStringLiteral("1×");
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 2.0 is "2", which gains ".0", while 0.75 already has its point. Text
    // with an exponent is left alone, as ".0" after it would not make a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text + QStringLiteral("×");
}

QJsonObject TapeInfo::toJson() const
{
    QJsonArray list;
    for (const Version& v : versions)
        list.append(QJsonObject{{QStringLiteral("made"), TapeDate::text(v.made)},
                                {QStringLiteral("note"), v.note},
                                {QStringLiteral("number"), v.number}});
    // The frame is stored as it stands, not normalized. fromJson reads the size with
    // pointFromJson, as x and y, so width must stay first.
    const QJsonArray frame{pointToJson(displayFrame.topLeft()),
                           QJsonArray{displayFrame.width(), displayFrame.height()}};
    return {{QStringLiteral("current"), current},
            {QStringLiteral("displayFrame"), frame},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("id"), StageMark::idText(id)},
            {QStringLiteral("made"), TapeDate::text(made)},
            {QStringLiteral("name"), name},
            {QStringLiteral("versions"), list}};
}

std::optional<TapeInfo> TapeInfo::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto current = versionNumber(o, QStringLiteral("current"));
    const auto duration = number(o, QStringLiteral("duration"));
    const auto idText = string(o, QStringLiteral("id"));
    const auto madeText = string(o, QStringLiteral("made"));
    const auto name = string(o, QStringLiteral("name"));
    const QJsonValue frame = o.value(QStringLiteral("displayFrame"));
    const QJsonValue list = o.value(QStringLiteral("versions"));
    if (!current || !duration || !idText || !madeText || !name || !frame.isArray() || !list.isArray())
        return std::nullopt;
    const auto id = StageMark::idFromText(*idText);
    const auto made = TapeDate::fromText(*madeText);
    const QJsonArray frameArray = frame.toArray();
    if (!id || !made || frameArray.size() < 2) return std::nullopt;
    const auto origin = pointFromJson(frameArray.at(0));
    const auto size = pointFromJson(frameArray.at(1));
    if (!origin || !size) return std::nullopt;

    TapeInfo info;
    info.id = *id;
    info.name = *name;
    info.made = *made;
    info.duration = *duration;
    info.displayFrame = QRectF(*origin, QSizeF(size->x(), size->y()));
    info.current = *current;
    const QJsonArray versionArray = list.toArray();
    info.versions.reserve(versionArray.size());
    for (const QJsonValue& v : versionArray) {
        // One bad version refuses the whole tape. An empty list passes, and addVersion then starts
        // at 1.
        if (!v.isObject()) return std::nullopt;
        const QJsonObject vo = v.toObject();
        const auto vMade = string(vo, QStringLiteral("made"));
        const auto note = string(vo, QStringLiteral("note"));
        const auto number = versionNumber(vo, QStringLiteral("number"));
        const auto date = vMade ? TapeDate::fromText(*vMade) : std::nullopt;
        if (!date || !note || !number) return std::nullopt;
        info.versions.append(Version{*number, *date, *note});
    }
    return info;
}

QByteArray TapeInfo::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<TapeInfo> TapeInfo::decoded(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // An array at the top parses without an error, so the kind of document is tested too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}
