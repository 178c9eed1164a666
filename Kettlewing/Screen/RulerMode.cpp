/*
 * Maps each ruler mode to its stored text, title, symbol name and digit, and a stored text back to
 * its mode. The way back runs the forward mapping over the list of modes, so the two cannot drift
 * apart.
 */
#include "Kettlewing/Screen/RulerMode.h"

namespace RulerModes {

QString rawValue(RulerMode mode)
{
    switch (mode) {
    case RulerMode::spacing: return QStringLiteral("spacing");
    case RulerMode::bounds: return QStringLiteral("bounds");
    case RulerMode::horizontal: return QStringLiteral("horizontal");
    case RulerMode::vertical: return QStringLiteral("vertical");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<RulerMode> fromRawValue(const QString& raw)
{
    // The match is exact, case included: "bounds" names a mode, "Bounds" does not.
    for (RulerMode m : allCases)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

QString title(RulerMode mode)
{
    switch (mode) {
    case RulerMode::spacing: return QStringLiteral("Spacing");
    case RulerMode::bounds: return QStringLiteral("Bounds");
    case RulerMode::horizontal: return QStringLiteral("Horizontal");
    case RulerMode::vertical: return QStringLiteral("Vertical");
    }
    return {};
}

QString symbol(RulerMode mode)
{
    switch (mode) {
    case RulerMode::spacing: return QStringLiteral("plus.viewfinder");
    case RulerMode::bounds: return QStringLiteral("rectangle.dashed");
    case RulerMode::horizontal: return QStringLiteral("arrow.left.and.right");
    case RulerMode::vertical: return QStringLiteral("arrow.up.and.down");
    }
    return {};
}

int number(RulerMode mode)
{
    // Rests on the enum counting from 0 in its declared order: vertical is 3, so its digit is 4.
    return int(mode) + 1;
}

} // namespace RulerModes
