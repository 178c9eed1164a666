/*
 * Does the arithmetic and state changes behind drawing over a magnified still. The zoom helpers
 * are pure functions: one picks a level, one finds the part of the still to show, and one maps
 * view points back through that part. A stroke starts in `current`, is reshaped or extended as the
 * pointer moves, and joins `strokes` when it ends. Undo touches only finished strokes, while
 * clearing also drops the one in progress.
 */
#include "KettlewingKit/Present/Drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZoomMath {
double step(double factor, bool up)
{
    // Slack, so a factor that is a level already (give or take rounding) moves on.
    constexpr double slack = 0.01;
    // Going up from 1.995, the search starts at 2.005 and so finds 3, not the level 2 it
    // practically has.
    if (up) {
        const double t = factor + slack;
        for (double level : levels)
            if (level > t) return level;
        return levels.back();
    }
    const double t = factor - slack;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (*it < t) return *it;
    return levels.front();
}

QRectF source(QSizeF size, QPointF pointer, double factor)
{
    const double f = std::max(factor, 1.0);
    const double w = size.width() / f;
    const double h = size.height() / f;
    // With a factor of at least 1 the part is never wider than the still, so the upper bound can't
    // fall below 0. In a still 1000 wide at factor 2, a pointer at 900 asks for 650 and gets 500.
    const double x = std::min(std::max(pointer.x() - w / 2, 0.0), size.width() - w);
    const double y = std::min(std::max(pointer.y() - h / 2, 0.0), size.height() - h);
    return {x, y, w, h};
}

QPointF unzoom(QPointF point, QRectF source, QSizeF size)
{
    // The size divides, so neither side may be zero.
    return {source.left() + point.x() / size.width() * source.width(),
            source.top() + point.y() / size.height() * source.height()};
}
} // namespace ZoomMath

QString Stroke::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::pen:
        return QStringLiteral("pen");
    case Kind::line:
        return QStringLiteral("line");
    case Kind::arrow:
        return QStringLiteral("arrow");
    case Kind::box:
        return QStringLiteral("box");
    case Kind::highlighter:
        return QStringLiteral("highlighter");
    }
    return {};
}

std::optional<Stroke::Kind> Stroke::kindNamed(const QString& rawValue)
{
    // A kind left out of this list would still have a name but could not be found by it.
    for (Kind k : {Kind::pen, Kind::line, Kind::arrow, Kind::box, Kind::highlighter})
        if (Stroke::rawValue(k) == rawValue) return k;
    return std::nullopt;
}

namespace DrawColors {
const std::map<QChar, QString>& keys()
{
    static const std::map<QChar, QString> table{
        {QLatin1Char('r'), QStringLiteral("red")},    {QLatin1Char('g'), QStringLiteral("green")},
        {QLatin1Char('b'), QStringLiteral("blue")},   {QLatin1Char('y'), QStringLiteral("yellow")},
        {QLatin1Char('o'), QStringLiteral("orange")}, {QLatin1Char('p'), QStringLiteral("pink")},
    };
    return table;
}

const std::map<QString, RGB>& rgb()
{
    static const std::map<QString, RGB> table{
        {QStringLiteral("red"), {0.89, 0.29, 0.28}},    {QStringLiteral("green"), {0.11, 0.69, 0.48}},
        {QStringLiteral("blue"), {0.16, 0.47, 0.84}},   {QStringLiteral("yellow"), {0.93, 0.63, 0.00}},
        {QStringLiteral("orange"), {0.92, 0.41, 0.20}}, {QStringLiteral("pink"), {0.91, 0.48, 0.64}},
    };
    return table;
}
} // namespace DrawColors

void Drawing::begin(QPointF at, bool shift, bool command, bool option, bool highlighter)
{
    Stroke stroke;
    stroke.color = color;
    stroke.width = width;
    if (highlighter) {
        stroke.kind = Stroke::Kind::highlighter;
        // Only the stroke gets wider; the drawing's own width stays for the next one.
        stroke.width = 4 * width;
    } else if (command) {
        stroke.kind = Stroke::Kind::box;
    } else if (option) {
        stroke.kind = Stroke::Kind::arrow;
    } else if (shift) {
        stroke.kind = Stroke::Kind::line;
    } else {
        stroke.kind = Stroke::Kind::pen;
    }
    // There is a first point from the start, which `move` relies on when it reads the first and
    // last points.
    stroke.points = {at};
    current = std::move(stroke);
}

void Drawing::move(QPointF p)
{
    if (!current) return;
    QList<QPointF>& points = current->points;
    switch (current->kind) {
    case Stroke::Kind::line:
    case Stroke::Kind::arrow:
    case Stroke::Kind::box:
        points = {points.first(), p};
        return;
    case Stroke::Kind::pen:
    case Stroke::Kind::highlighter: {
        const QPointF d = p - points.last();
        // The distance is taken from the last kept point, so a slow drag still adds a point once
        // its small steps add up to one.
        if (std::hypot(d.x(), d.y()) < 1) return;
        points.append(p);
        return;
    }
    }
}

void Drawing::end()
{
    // A click without a drag leaves one point, which would be an invisible line, arrow or box.
    if (current && (current->points.size() >= 2 || current->kind == Stroke::Kind::pen))
        strokes.append(std::move(*current));
    // Needed after the move too: a moved-from optional still holds a value.
    current.reset();
}

void Drawing::undo()
{
    if (!strokes.isEmpty()) strokes.removeLast();
}

void Drawing::clear()
{
    strokes.clear();
    current.reset();
}

std::pair<QPointF, QPointF> Drawing::arrowHead(QPointF from, QPointF to, double size)
{
    // For an arrow from (0, 0) to (100, 0) with size 10 the angle is 0, and the barbs end near
    // (91, 4.3) and (91, -4.3).
    const double theta = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double spread = std::numbers::pi / 7;
    return {to - size * QPointF(std::cos(theta - spread), std::sin(theta - spread)),
            to - size * QPointF(std::cos(theta + spread), std::sin(theta + spread))};
}

namespace PresentLimits {
double breakMinutes(double stored)
{
    // Finiteness is checked first because clamping would let NaN through and turn infinity into
    // the maximum.
    return std::isfinite(stored) ? std::clamp(stored, minBreakMinutes, maxBreakMinutes) : 10.0;
}
} // namespace PresentLimits
