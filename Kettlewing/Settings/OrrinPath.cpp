/*
 * Reads path text in two passes: tokenize() cuts it into commands and numbers, and parse() walks
 * those tokens and emits steps with absolute coordinates. While walking, parse() carries the
 * current point, which H, V and A build on, and the start of the subpath, to which Z returns. Arcs
 * are converted from end points and flags to a centre, a start angle and a signed turn, so a
 * painter needs no further geometry.
 */
#include "Kettlewing/Settings/OrrinPath.h"

#include <QChar>
#include <cmath>
#include <numbers>

namespace OrrinPath {

namespace {
bool isCommand(QChar c)
{
    return c == u'M' || c == u'H' || c == u'V' || c == u'A' || c == u'Z';
}

// A decimal number as the C locale writes one: optional minus, digits, at most one point.
// Anything else (a lone minus or point, other numeric characters) reads as 0.
double readNumber(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return 0;
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}
} // namespace

std::vector<Token> tokenize(const QString& text)
{
    std::vector<Token> tokens;
    QString number;
    // Ends the number being collected, if there is one. A minus or a second point also ends it, so
    // "1.5.5-2" gives 1.5, 0.5 and -2 without separators.
    auto flush = [&] {
        if (number.isEmpty())
            return;
        tokens.push_back(Token{QString(), readNumber(number)});
        number.clear();
    };
    for (const QChar c : text) {
        if (isCommand(c)) {
            flush();
            tokens.push_back(Token{QString(c), 0});
        } else if (c == u'-') {
            flush();
            number += c;
        } else if (c == u'.') {
            if (number.contains(u'.'))
                flush();
            number += c;
        } else if (c.isNumber()) {
            // isNumber also accepts characters such as "½". They stay in the token, which then
            // reads as 0 but still fills its place among the operands.
            number += c;
        } else {
            flush();
        }
    }
    flush();
    return tokens;
}

std::vector<Step> parse(const QString& text)
{
    const std::vector<Token> t = tokenize(text);
    const size_t n = t.size();
    std::vector<Step> steps;
    double x = 0, y = 0, sx = 0, sy = 0;
    // Operands are positional; a command standing where a number should counts as 0.
    auto operand = [&](size_t k) { return t[k].number; };
    size_t i = 0;
    while (i < n) {
        const QString& c = t[i].command;
        if (c == u"M") {
            // This check keeps operand() inside the tokens. Only their count matters: in "M 5 Z 3"
            // the Z is taken as y = 0.
            if (i + 2 >= n)
                break;
            x = sx = operand(i + 1);
            y = sy = operand(i + 2);
            steps.push_back(Step{Step::Kind::move, x, y});
            i += 3;
        } else if (c == u"H") {
            if (i + 1 >= n)
                break;
            x = operand(i + 1);
            steps.push_back(Step{Step::Kind::line, x, y});
            i += 2;
        } else if (c == u"V") {
            if (i + 1 >= n)
                break;
            y = operand(i + 1);
            steps.push_back(Step{Step::Kind::line, x, y});
            i += 2;
        } else if (c == u"A") {
            if (i + 7 >= n)
                break;
            // The second radius and the rotation, at i + 2 and i + 3, are skipped, since a circle
            // needs neither.
            const double rx = operand(i + 1);
            const bool large = operand(i + 4) != 0;
            const bool sweepFlag = operand(i + 5) != 0;
            const double x1 = operand(i + 6);
            const double y1 = operand(i + 7);
            i += 8;
            const double hx = (x - x1) / 2, hy = (y - y1) / 2;
            const double d = hx * hx + hy * hy;
            // With equal end points d is 0 and there is no arc to draw. The current point still
            // moves to the end point below.
            if (d > 0 && std::isfinite(d)) {
                double r = std::abs(rx);
                // A radius shorter than half the chord can't reach both ends, so it grows to fit:
                // from (0, 0) to (10, 0) with radius 3, d is 25 and r becomes 5.
                if (rx * rx < d)
                    r = std::sqrt(d);
                // k is the centre's distance from the chord's middle, in half chords; max() keeps
                // a rounding error from giving the root of a negative number. From (0, 0) to (6,
                // 0) with radius 5 and both flags 0, k is 4/3, negated below, and the centre is
                // (3, -4).
                double k = std::sqrt(std::max(0.0, r * r / d - 1));
                if (large == sweepFlag)
                    k = -k;
                const double cx = (x + x1) / 2 + k * hy;
                const double cy = (y + y1) / 2 - k * hx;
                const double t0 = std::atan2(y - cy, x - cx);
                const double t1 = std::atan2(y1 - cy, x1 - cx);
                // Both angles lie between -π and π, so one full turn is enough to give delta the
                // sign the flag asks for. The ring's first arc goes from π to 0: -π becomes π.
                double delta = t1 - t0;
                if (sweepFlag && delta < 0)
                    delta += 2 * std::numbers::pi;
                else if (!sweepFlag && delta > 0)
                    delta -= 2 * std::numbers::pi;
                Step s{Step::Kind::arc, x1, y1};
                s.cx = cx;
                s.cy = cy;
                s.r = r;
                s.start = t0;
                s.sweep = delta;
                steps.push_back(s);
            }
            x = x1;
            y = y1;
        } else if (c == u"Z") {
            steps.push_back(Step{Step::Kind::close, sx, sy});
            x = sx;
            y = sy;
            i += 1;
        } else {
            // A number no command has taken is passed over, so "M 1 2 3 4" yields just the move.
            i += 1;
        }
    }
    return steps;
}

// Each circle is written as two half arcs, because an arc that ends where it starts yields no
// step. If the outline's extent changes, designMin and designSide must change with it, as the
// scaling relies on them.
QString markText()
{
    // A ring, a square window cut out of it, and a round seed inside the window.
    return QStringLiteral("M 0.33 5 A 4.67 4.67 0 1 1 9.67 5 A 4.67 4.67 0 1 1 0.33 5 Z "
                          "M 2.9 2.9 H 7.1 V 7.1 H 2.9 Z "
                          "M 3.7 5 A 1.3 1.3 0 1 0 6.3 5 A 1.3 1.3 0 1 0 3.7 5 Z");
}

} // namespace OrrinPath
