/*
 * Compares colours, chooses between dark and light text on them, and converts them to and from
 * JSON. Decoding passes each member through one strict check and yields a colour only when all
 * three pass.
 */
#include "KettlewingKit/Screen/RGB8.h"

#include <QDebug>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstdlib>

int RGB8::distance(const RGB8& other) const
{
    return std::max({std::abs(int(r) - int(other.r)), std::abs(int(g) - int(other.g)),
                     std::abs(int(b) - int(other.b))});
}

bool RGB8::prefersDarkText() const
{
    // A weighted brightness from 0 to 255: yellow (255, 255, 0) gives about 225.9 and takes dark
    // text, pure red about 76.2 and does not.
    return (0.299 * r + 0.587 * g) + 0.114 * b > 150.0;
}

QJsonObject RGB8::toJson() const
{
    return QJsonObject{{"r", int(r)}, {"g", int(g)}, {"b", int(b)}};
}

namespace {
std::optional<std::uint8_t> channel(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing member reads as undefined, so this test rejects it along with strings and
    // booleans.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 12.5 or 256 are not channels, whatever they would round to.
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 255)
        return std::nullopt;
    return std::uint8_t(d);
}
} // namespace

std::optional<RGB8> RGB8::fromJson(const QJsonObject& object)
{
    const auto r = channel(object, "r");
    const auto g = channel(object, "g");
    const auto b = channel(object, "b");
    if (!r || !g || !b)
        return std::nullopt;
    return RGB8(*r, *g, *b);
}

QDebug operator<<(QDebug debug, const RGB8& color)
{
    QDebugStateSaver saver(debug);
    // Without the casts the channels would print as characters.
    debug.nospace() << "RGB8(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ')';
    return debug;
}
