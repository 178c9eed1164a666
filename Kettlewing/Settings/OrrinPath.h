#pragma once

#include <QString>
#include <vector>

// The maker's brand mark as path text, and a reader for the small part of the SVG path
// grammar the mark is written in: absolute M, H, V, A (circular arcs) and Z. The reader never
// fails: characters outside the grammar separate tokens, unreadable numbers count as 0, other
// commands drop out, and a command whose operands run past the end ends the path there.
namespace OrrinPath {

struct Token {
    // "M", "H", "V", "A" or "Z"; empty for a number.
    QString command;
    double number = 0;

    friend bool operator==(const Token&, const Token&) = default;
};

// One step of the read path, in the text's own units (x right, y down).
struct Step {
    enum class Kind { move, line, arc, close };
    Kind kind = Kind::move;
    // move, line: the point. arc: the end point.
    double x = 0, y = 0;
    // arc: the circle and the turn from the current point, angles in radians measured in the
    // path's y-down coordinates (a positive sweep runs clockwise on screen).
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};

std::vector<Token> tokenize(const QString& text);
std::vector<Step> parse(const QString& text);

// The built-in mark, drawn inside the square from 0.33 to 9.67 on both axes.
QString markText();
constexpr double designMin = 0.33;
constexpr double designSide = 9.34;

} // namespace OrrinPath
