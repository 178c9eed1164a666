/*
 * Gives marks and their parts (colour, author, anchor, ink or stamp) their JSON forms, and
 * computes the geometry used for hit testing. Both writing and reading go from the mark down to
 * its parts, and a part that can't be read fails the whole mark. Reading checks types and
 * structure but not coordinates, widths or stamp sizes; StageLimits::isSane does that. Colours
 * read from JSON are kept unchecked, so rgba has to cope with any text.
 */
#include "KettlewingKit/Stage/StageMark.h"

#include "KettlewingKit/Stage/StageJson.h"

#include <QDebug>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

using namespace StageJson;

namespace {
// Tab is a control character, outside the space separator category, so it is named separately.
// Line breaks are in neither group and are not trimmed.
bool isTrimmedSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Takes both letter cases, as raw colours and id texts may hold either. The -1 must be tested
// before the digit is used.
int markHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Reads two hex digits as a channel from 0 to 1: "80" is 128 / 255, about 0.502. A pair that is
// cut short or not hex counts as 0.
double pairValue(QStringView digits, qsizetype at)
{
    if (at + 2 > digits.size()) return 0;
    const int hi = markHexDigit(digits[at]), lo = markHexDigit(digits[at + 1]);
    if (hi < 0 || lo < 0) return 0;
    return (hi * 16 + lo) / 255.0;
}

const QString hostKey = QStringLiteral("host");
const QString guestKey = QStringLiteral("guest");
const QString screenKey = QStringLiteral("screen");
const QString windowKey = QStringLiteral("window");
const QString inkKey = QStringLiteral("ink");
const QString stampKey = QStringLiteral("stamp");
// The key under which a case's value is nested, as in {"guest":{"_0":3}}.
const QString markPayloadKey = QStringLiteral("_0");
} // namespace

// Text that normalized refuses gives the fallback colour instead of an error.
StageColor::StageColor(const QString& text) : hex(normalized(text).value_or(QString::fromLatin1(fallback))) {}

// Bypasses normalized, so a stored colour is written back exactly as it was read, letter case
// included.
StageColor StageColor::raw(const QString& hex)
{
    StageColor c;
    c.hex = hex;
    return c;
}

// Brings typed text to one form, so " d99a2b " becomes "#D99A2B". The '#' is optional, and eight
// digits carry alpha in the last two.
std::optional<QString> StageColor::normalized(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmedSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1]))
        --end;
    QString s = text.mid(begin, end - begin).toUpper();
    if (s.startsWith(QLatin1Char('#'))) s.remove(0, 1);
    // The short three-digit form is refused. The digit test below needs only capitals, as the text
    // is already in upper case.
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    for (QChar c : std::as_const(s)) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return std::nullopt;
    }
    return QLatin1Char('#') + s;
}

StageColor::RGBA StageColor::rgba() const
{
    // The first character is skipped as the '#' without being looked at. An empty hex leaves no
    // digits and gives opaque black.
    const QStringView digits = QStringView(hex).mid(std::min<qsizetype>(1, hex.size()));
    RGBA c;
    c.red = pairValue(digits, 0);
    c.green = pairValue(digits, 2);
    c.blue = pairValue(digits, 4);
    // Only exactly eight digits carry an alpha; at any other length the colour is opaque.
    c.alpha = digits.size() == 8 ? pairValue(digits, 6) : 1.0;
    return c;
}

const std::array<StageColor::Pen, 8>& StageColor::pens()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<Pen, 8> table = [] {
        const auto pen = [](char key, const char* name, const char* hex) {
            return Pen{QLatin1Char(key), QString::fromLatin1(name),
                       StageColor::raw(QString::fromLatin1(hex))};
        };
        return std::array<Pen, 8>{pen('r', "Red", "#E5484D"),    pen('o', "Orange", "#F76B15"),
                                  pen('y', "Yellow", "#FFC53D"), pen('g', "Green", "#30A46C"),
                                  pen('b', "Blue", "#0090FF"),   pen('p', "Purple", "#8E4EC6"),
                                  pen('k', "Black", "#1C2024"),  pen('w', "White", "#FFFFFF")};
    }();
    return table;
}

QJsonObject StageColor::toJson() const
{
    return {{QStringLiteral("hex"), hex}};
}

std::optional<StageColor> StageColor::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const auto h = string(json.toObject(), QStringLiteral("hex"));
    if (!h) return std::nullopt;
    return raw(*h);
}

QJsonObject StageAuthor::toJson() const
{
    // An absent guest number is what marks the host, so 0 is still a guest.
    if (!guest) return {{hostKey, QJsonObject()}};
    return {{guestKey, QJsonObject{{markPayloadKey, *guest}}}};
}

std::optional<StageAuthor> StageAuthor::fromJson(const QJsonValue& json)
{
    const auto c = oneCase(json, {hostKey, guestKey});
    if (!c) return std::nullopt;
    if (c->first == hostKey) return host();
    // The full 64-bit range is allowed, so this refuses just fractions, numbers too large for it
    // and values that aren't numbers.
    const auto n = integer(c->second, markPayloadKey, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max());
    if (!n) return std::nullopt;
    return guestNumber(*n);
}

QJsonObject StageAnchor::toJson() const
{
    if (!window) return {{screenKey, QJsonObject()}};
    // The cast picks QJsonValue's 64-bit integer constructor; a quint32 converts equally well to
    // several of them and would be ambiguous.
    return {{windowKey, QJsonObject{{QStringLiteral("id"), qint64(*window)}}}};
}

std::optional<StageAnchor> StageAnchor::fromJson(const QJsonValue& json)
{
    const auto c = oneCase(json, {screenKey, windowKey});
    if (!c) return std::nullopt;
    if (c->first == screenKey) return screen();
    // The upper bound is the largest quint32, so the cast below can't lose bits.
    const auto n = integer(c->second, QStringLiteral("id"), 0, 4294967295LL);
    if (!n) return std::nullopt;
    return windowID(quint32(*n));
}

QString InkStroke::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::pen:
        return QStringLiteral("pen");
    case Kind::highlighter:
        return QStringLiteral("highlighter");
    case Kind::line:
        return QStringLiteral("line");
    case Kind::arrow:
        return QStringLiteral("arrow");
    case Kind::box:
        return QStringLiteral("box");
    }
    return {};
}

std::optional<InkStroke::Kind> InkStroke::kindFromRaw(QStringView raw)
{
    for (Kind k : allKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

double InkStroke::drawnWidth() const
{
    // A highlighter is four times as wide as its setting but at least 16: width 6 draws at 24,
    // while 4 and anything below draw at 16. The stored width is unchanged, and bounds uses the
    // drawn one.
    return kind == Kind::highlighter ? std::max(16.0, 4 * width) : width;
}

double InkStroke::drawnAlpha() const
{
    return kind == Kind::highlighter ? 0.35 : 1.0;
}

QJsonObject InkStroke::toJson() const
{
    QJsonArray pts;
    for (const QPointF& p : points)
        pts.append(pointToJson(p));
    return {{QStringLiteral("kind"), rawValue(kind)},
            {QStringLiteral("color"), color.toJson()},
            {QStringLiteral("width"), width},
            {QStringLiteral("points"), pts}};
}

// An empty point list is accepted here and gives ink without bounds. One bad point fails the whole
// stroke, rather than leaving a gap in it.
std::optional<InkStroke> InkStroke::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto kindText = string(o, QStringLiteral("kind"));
    if (!kindText) return std::nullopt;
    const auto kind = kindFromRaw(*kindText);
    const auto color = StageColor::fromJson(o.value(QStringLiteral("color")));
    const auto width = number(o, QStringLiteral("width"));
    const QJsonValue pts = o.value(QStringLiteral("points"));
    if (!kind || !color || !width || !pts.isArray()) return std::nullopt;
    InkStroke s;
    s.kind = *kind;
    s.color = *color;
    s.width = *width;
    const QJsonArray array = pts.toArray();
    s.points.reserve(array.size());
    for (const QJsonValue& v : array) {
        const auto p = pointFromJson(v);
        if (!p) return std::nullopt;
        s.points.append(*p);
    }
    return s;
}

QJsonObject StampMark::toJson() const
{
    return {{QStringLiteral("stampID"), stampID},
            {QStringLiteral("center"), pointToJson(center)},
            {QStringLiteral("size"), size},
            {QStringLiteral("angle"), angle},
            {QStringLiteral("color"), color.toJson()}};
}

std::optional<StampMark> StampMark::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto id = string(o, QStringLiteral("stampID"));
    const auto center = pointFromJson(o.value(QStringLiteral("center")));
    const auto size = number(o, QStringLiteral("size"));
    const auto angle = number(o, QStringLiteral("angle"));
    const auto color = StageColor::fromJson(o.value(QStringLiteral("color")));
    // The id only has to be a string at this stage; whether such a stamp exists is asked in
    // StageLimits::isSane.
    if (!id || !center || !size || !angle || !color) return std::nullopt;
    return StampMark{*id, *center, *size, *angle, *color};
}

// A second call with the same content gives a different id, so a mark that must keep its identity
// has to be copied and changed instead. A guest author or a window anchor is set by the caller
// afterwards.
StageMark StageMark::make(Content content)
{
    return StageMark{QUuid::createUuid(), StageAuthor::host(), StageAnchor::screen(), std::move(content)};
}

QList<QPointF> StageMark::points() const
{
    if (const auto* s = stamp()) return {s->center};
    return ink()->points;
}

// The id, author and anchor stay the same. A mark moved by its window's origin therefore still
// names that window, and must not be moved by the origin again.
StageMark StageMark::offset(QPointF delta) const
{
    StageMark m = *this;
    if (auto* s = std::get_if<StampMark>(&m.content)) {
        s->center += delta;
    } else if (auto* i = std::get_if<InkStroke>(&m.content)) {
        // The copy shares its point list with this mark until this loop first writes to it, so the
        // original is not changed.
        for (QPointF& p : i->points)
            p += delta;
    }
    return m;
}

std::optional<QRectF> StageMark::bounds() const
{
    // The angle is ignored: the box is that of the upright stamp. Centre (100, 100) with size 64
    // spans 68 to 132 both ways.
    if (const auto* s = stamp())
        return QRectF(s->center.x() - s->size / 2, s->center.y() - s->size / 2, s->size, s->size)
            .normalized();
    const InkStroke& i = *ink();
    if (i.points.isEmpty()) return std::nullopt;
    double minX = i.points.first().x(), maxX = minX, minY = i.points.first().y(), maxY = minY;
    for (const QPointF& p : i.points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // Half the drawn width covers the line's edge and 4 more points give some margin: a pen of
    // width 4 grows by 6, so x from 10 to 50 becomes 4 to 56. It also gives a single point or a
    // level line an area, without which no point could be inside.
    const double grow = i.drawnWidth() / 2 + 4;
    return QRectF(QPointF(minX - grow, minY - grow), QPointF(maxX + grow, maxY + grow)).normalized();
}

// Qt writes the digits in lower case; stored ids are in capitals, though idFromText reads both.
QString StageMark::idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> StageMark::idFromText(const QString& text)
{
    if (text.size() != 36) return std::nullopt;
    // The form is checked first, because fromString also accepts braces and answers a null id for
    // bad text instead of reporting failure.
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != QLatin1Char('-') : markHexDigit(text[i]) < 0) return std::nullopt;
    }
    return QUuid::fromString(text);
}

QJsonObject StageMark::toJson() const
{
    // The content is nested twice, as {"ink":{"_0":{...}}}, which fromJson undoes with oneCase and
    // then the payload key.
    QJsonObject c;
    if (const auto* s = stamp())
        c = {{stampKey, QJsonObject{{markPayloadKey, s->toJson()}}}};
    else
        c = {{inkKey, QJsonObject{{markPayloadKey, ink()->toJson()}}}};
    return {{QStringLiteral("id"), idText(id)},
            {QStringLiteral("author"), author.toJson()},
            {QStringLiteral("anchor"), anchor.toJson()},
            {QStringLiteral("content"), c}};
}

std::optional<StageMark> StageMark::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto idString = string(o, QStringLiteral("id"));
    if (!idString) return std::nullopt;
    const auto id = idFromText(*idString);
    const auto author = StageAuthor::fromJson(o.value(QStringLiteral("author")));
    const auto anchor = StageAnchor::fromJson(o.value(QStringLiteral("anchor")));
    const auto c = oneCase(o.value(QStringLiteral("content")), {inkKey, stampKey});
    if (!id || !author || !anchor || !c) return std::nullopt;
    // Without the payload key this is undefined, which both readers below refuse because it isn't
    // an object.
    const QJsonValue payload = c->second.value(markPayloadKey);
    if (c->first == inkKey) {
        auto i = InkStroke::fromJson(payload);
        if (!i) return std::nullopt;
        return StageMark{*id, *author, *anchor, std::move(*i)};
    }
    auto s = StampMark::fromJson(payload);
    if (!s) return std::nullopt;
    return StageMark{*id, *author, *anchor, std::move(*s)};
}

// Right and bottom edges are outside, unlike with QRectF::contains, so a point on the edge shared
// by two adjoining frames belongs to one of them. An empty rectangle holds nothing.
bool stageRectContains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

QDebug operator<<(QDebug debug, const StageColor& color)
{
    // Restores the stream's spacing on return, so nospace doesn't leak into what the caller prints
    // next.
    QDebugStateSaver saver(debug);
    debug.nospace() << "StageColor(" << color.hex << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const StageMark& mark)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "StageMark(" << StageMark::idText(mark.id) << ", "
                    << (mark.author.guest ? QStringLiteral("guest %1").arg(*mark.author.guest)
                                          : QStringLiteral("host"));
    if (mark.anchor.window) debug << ", window " << *mark.anchor.window;
    if (const auto* s = mark.stamp())
        debug << ", stamp " << s->stampID << " at " << s->center << " size " << s->size;
    else
        debug << ", " << InkStroke::rawValue(mark.ink()->kind) << " of " << mark.ink()->points.size()
              << " points";
    debug << ')';
    return debug;
}
