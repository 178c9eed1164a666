/*
 * Converts a pointer's look to and from JSON, and keeps the recent positions from which its fading
 * trail is drawn. The two parts share no state. The trail depends on the times its callers pass
 * in, so add and visible must be given seconds from the same clock.
 */
#include "KettlewingKit/Stage/PointerStyle.h"

#include "KettlewingKit/Stage/StageJson.h"

#include <algorithm>
#include <cmath>

using namespace StageJson;

QString PointerStyle::rawValue(Shape shape)
{
    switch (shape) {
    case Shape::dot:
        return QStringLiteral("dot");
    case Shape::ring:
        return QStringLiteral("ring");
    case Shape::arrow:
        return QStringLiteral("arrow");
    case Shape::crosshair:
        return QStringLiteral("crosshair");
    }
    return {};
}

std::optional<PointerStyle::Shape> PointerStyle::shapeFromRaw(QStringView raw)
{
    for (Shape s : allShapes)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

QJsonObject PointerStyle::toJson() const
{
    return {{QStringLiteral("shape"), rawValue(shape)},
            {QStringLiteral("color"), color.toJson()},
            {QStringLiteral("size"), size},
            {QStringLiteral("soft"), soft},
            {QStringLiteral("trail"), trail},
            {QStringLiteral("trailSeconds"), trailSeconds}};
}

std::optional<PointerStyle> PointerStyle::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto shapeText = string(o, QStringLiteral("shape"));
    const auto shape = shapeText ? shapeFromRaw(*shapeText) : std::nullopt;
    const auto color = StageColor::fromJson(o.value(QStringLiteral("color")));
    const auto size = number(o, QStringLiteral("size"));
    const auto soft = boolean(o, QStringLiteral("soft"));
    const auto trail = boolean(o, QStringLiteral("trail"));
    const auto seconds = number(o, QStringLiteral("trailSeconds"));
    // One missing or mistyped key fails the whole style. The numbers pass as they are, even
    // outside the slider ranges.
    if (!shape || !color || !size || !soft || !trail || !seconds) return std::nullopt;
    return PointerStyle{*shape, *color, *size, *soft, *trail, *seconds};
}

void PointerTrail::add(QPointF point, double time, double keep)
{
    if (!points.isEmpty()) {
        const QPointF d = point - points.last().p;
        // Returning here also skips the dropping below, so old entries stay listed while the
        // pointer rests. That is why visible tests ages itself.
        if (std::hypot(d.x(), d.y()) < 0.5) return;
    }
    points.append({point, time});
    points.removeIf([&](const Entry& e) { return time - e.t > keep; });
}

QList<PointerTrail::Visible> PointerTrail::visible(double time, double seconds) const
{
    QList<Visible> out;
    for (const Entry& e : points) {
        const double age = time - e.t;
        if (!(age <= seconds)) continue;
        // With 0.6 seconds, an entry 0.15 old fades to 1 - 0.25 = 0.75. If age and seconds are
        // both 0 the quotient is NaN, and max with 0.0 as its first argument answers 0.
        out.append({e.p, std::max(0.0, 1 - age / seconds)});
    }
    return out;
}
