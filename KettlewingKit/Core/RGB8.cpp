/*
 * Converts between three 8-bit channels and other forms of a colour: fractions, hue with
 * saturation and brightness, hex text and JSON. Numeric input is forgiving: hsb() ends in
 * fromFractions(), which clamps and rounds. Text and JSON are strict, so one bad digit or member
 * gives no colour rather than a partly filled one.
 */
#include "KettlewingKit/Core/RGB8.h"

#include <QDebug>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
int rgbHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool isRgbBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

std::uint8_t byte(double component)
{
    // Not-a-number is replaced before the clamp, because clamp would hand it through and casting
    // it to an integer is undefined.
    const double c = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::round(c * 255.0));
}
} // namespace

RGB8 RGB8::fromFractions(double red, double green, double blue)
{
    return RGB8(byte(red), byte(green), byte(blue));
}

RGB8 RGB8::hsb(double h, double s, double v)
{
    // Kept in doubles so that no hue, however large, overflows an integer.
    const double i = std::floor(h * 6);
    // The position within one sixth of the hue circle. A hue of 0.25 gives h * 6 = 1.5, so i is 1
    // and f is 0.5; with s and v at 1 the result is (0.5, 1, 0), stored as 128, 255, 0.
    const double f = h * 6 - i;
    const double p = (1 - s) * v;
    const double q = (1 - s * f) * v;
    const double t = (1 - s * (1 - f)) * v;
    // A hue of 1 gives i = 6 and f = 0, and the remainder 0 takes it back to the first case.
    const double rem = std::fmod(i, 6.0);
    if (rem == 0) return fromFractions(v, t, p);
    if (rem == 1) return fromFractions(q, v, p);
    if (rem == 2) return fromFractions(p, v, t);
    if (rem == 3) return fromFractions(p, q, v);
    if (rem == 4) return fromFractions(t, p, v);
    return fromFractions(v, p, q);
}

std::optional<RGB8> RGB8::fromHex(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isRgbBlank(text[from]))
        ++from;
    while (to > from && isRgbBlank(text[to - 1]))
        --to;
    QString digits;
    for (qsizetype i = from; i < to; ++i) {
        // A space between digits is kept, so such text fails below, by its length or as a digit.
        if (text[i] != u'#') digits += text[i];
    }
    if (digits.size() != 6) return std::nullopt;
    quint32 value = 0;
    for (const QChar c : digits) {
        const int d = rgbHexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<quint32>(d);
    }
    // Each cast keeps the low eight bits: 0xD9992B >> 8 is 0xD999, which leaves 0x99 for green.
    return RGB8(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

QString RGB8::hex() const
{
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

int RGB8::distance(const RGB8& other) const
{
    return std::max(
        {std::abs(int(r) - int(other.r)), std::abs(int(g) - int(other.g)), std::abs(int(b) - int(other.b))});
}

bool RGB8::prefersDarkText() const
{
    // The weights add up to 1, so the sum stays within 0-255. Full green alone gives about 149.7
    // and stays just under the limit.
    return (0.299 * r + 0.587 * g) + 0.114 * b > 150.0;
}

QJsonObject RGB8::toJson() const
{
    return QJsonObject{{"r", int(r)}, {"g", int(g)}, {"b", int(b)}};
}

namespace {
std::optional<std::uint8_t> channel(const QJsonObject& object, const char* key)
{
    // A missing member reads as undefined, which fails the number test just as a string does.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // 12.5 or 256 are not channels, whatever they would round to.
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 255) return std::nullopt;
    return std::uint8_t(d);
}
} // namespace

std::optional<RGB8> RGB8::fromJson(const QJsonObject& object)
{
    const auto r = channel(object, "r");
    const auto g = channel(object, "g");
    const auto b = channel(object, "b");
    if (!r || !g || !b) return std::nullopt;
    return RGB8(*r, *g, *b);
}

QDebug operator<<(QDebug debug, const RGB8& color)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "RGB8(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ')';
    return debug;
}
