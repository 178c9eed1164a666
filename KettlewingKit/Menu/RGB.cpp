/*
 * Converts a colour between components, hexadecimal text, hue form and JSON. Components are kept
 * as doubles and limited to 0 to 1 just when hex() writes them, so values from JSON may lie
 * outside that range.
 */
#include "KettlewingKit/Menu/RGB.h"

#include <QDebug>
#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace {
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

int byte(double component)
{
    // clamp would let not-a-number through, and converting that to int is undefined. A component
    // of 0.5 gives 127.5, rounded to 128.
    const double c = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    return static_cast<int>(std::round(c * 255.0));
}
} // namespace

std::optional<RGB> RGB::fromHex(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    QString digits;
    for (qsizetype i = from; i < to; ++i) {
        if (text[i] != u'#') digits += text[i];
    }
    // Blanks inside the text are still here and fail as digits below. Six digits fill 24 bits, so
    // value can't overflow.
    if (digits.size() != 6) return std::nullopt;
    quint32 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<quint32>(d);
    }
    return RGB{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

QString RGB::hex() const
{
    return QString::asprintf("#%02X%02X%02X", byte(r), byte(g), byte(b));
}

RGB RGB::hsb(double h, double s, double v)
{
    // Kept in doubles so that no hue, however large, overflows an integer.
    const double i = std::floor(h * 6);
    const double f = h * 6 - i;
    const double p = (1 - s) * v;
    const double q = (1 - s * f) * v;
    const double t = (1 - s * (1 - f)) * v;
    // The sector of the colour circle, 0 to 5. Hue 0.5 at full saturation and brightness gives i =
    // 3, f = 0 and {0, 1, 1}, cyan; hue 1 gives i = 6, which wraps to sector 0.
    const double rem = std::fmod(i, 6.0);
    if (rem == 0) return {v, t, p};
    if (rem == 1) return {q, v, p};
    if (rem == 2) return {p, v, t};
    if (rem == 3) return {p, q, v};
    if (rem == 4) return {t, p, v};
    return {v, p, q};
}

QJsonObject RGB::toJson() const
{
    return QJsonObject{{"r", r}, {"g", g}, {"b", b}};
}

std::optional<RGB> RGB::fromJson(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    if (!json.isObject() || !o.value("r").isDouble() || !o.value("g").isDouble() || !o.value("b").isDouble())
        return std::nullopt;
    return RGB{o.value("r").toDouble(), o.value("g").toDouble(), o.value("b").toDouble()};
}

size_t qHash(const RGB& c, size_t seed) noexcept
{
    return qHashMulti(seed, c.r, c.g, c.b);
}

QDebug operator<<(QDebug debug, const RGB& c)
{
    // Restores the caller's spacing setting, which nospace() changes.
    QDebugStateSaver saver(debug);
    debug.nospace() << "RGB(" << c.r << ", " << c.g << ", " << c.b << ')';
    return debug;
}
