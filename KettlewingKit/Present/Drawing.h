#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <utility>

// The magnification levels of zoom and draw and the part of a still a magnified view shows.
namespace ZoomMath {
// Ascending; the smallest is the lowest zoom, the largest the highest.
inline constexpr std::array<double, 6> levels{1.5, 2, 3, 4, 6, 8};
// The next level up or down. A factor within 0.01 of a level counts as that level, so it moves
// to the neighbour; beyond the ends it stays at the end.
double step(double factor, bool up);
// The part of a still of `size` points that a view magnified by `factor` around `pointer`
// shows: centred on the pointer, pushed inside the still. A factor below 1 counts as 1.
QRectF source(QSizeF size, QPointF pointer, double factor);
// A point of the magnified view (of `size`) back in the still, given the source it shows.
QPointF unzoom(QPointF point, QRectF source, QSizeF size);
} // namespace ZoomMath

// One stroke drawn over the screen, in the view's points (origin top left).
struct Stroke {
    enum class Kind { pen, line, arrow, box, highlighter };

    Kind kind = Kind::pen;
    // A name of DrawColors::rgb; another name is not drawn.
    QString color;
    double width = 4;
    QList<QPointF> points;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindNamed(const QString& rawValue);

    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The six pen colours and the letter keys that pick them.
namespace DrawColors {
struct RGB {
    double red, green, blue;
};
// "r" → "red", "g", "b", "y", "o", "p".
const std::map<QChar, QString>& keys();
// Colour name → sRGB, components 0 to 1.
const std::map<QString, RGB>& rgb();
} // namespace DrawColors

// What one display's zoom-and-draw view has drawn: finished strokes, the stroke under the
// pointer and the pen it draws with. A value, owned by its view, never saved.
struct Drawing {
    QList<Stroke> strokes;
    std::optional<Stroke> current;
    QString color = QStringLiteral("red");
    double width = 4;

    // Starts a stroke at `at`, replacing an unfinished one. The highlighter wins over every
    // modifier (width × 4); else Command draws a box, Option an arrow, Shift a line.
    void begin(QPointF at, bool shift, bool command, bool option, bool highlighter);
    // Lines, arrows and boxes keep their first point and `p`; pens and highlighters add `p`
    // unless it is less than one point from the last.
    void move(QPointF p);
    // Keeps the stroke when it has two points, or one for a pen (a dot); drops it otherwise.
    void end();
    // Removes the newest finished stroke; a stroke in progress goes on.
    void undo();
    void clear();

    // The two barb ends of an arrow from `from` to `to`, each `size` long, π/7 either side of
    // the shaft. Draw first end → `to` → second end as one open path.
    static std::pair<QPointF, QPointF> arrowHead(QPointF from, QPointF to, double size);

    friend bool operator==(const Drawing&, const Drawing&) = default;
};

// The stored presenter settings, made safe to use whatever the preferences hold.
namespace PresentLimits {
inline constexpr double minBreakMinutes = 1, maxBreakMinutes = 240;
// Into the range of the picker; a value that is not finite gives the default.
double breakMinutes(double stored);
} // namespace PresentLimits
