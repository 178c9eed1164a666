#include "Kettlewing/Screen/RulerMode.h"

namespace RulerModes {

QString rawValue(RulerMode mode)
{
    switch (mode) {
    case RulerMode::Spacing: return QStringLiteral("spacing");
    case RulerMode::Bounds: return QStringLiteral("bounds");
    case RulerMode::Horizontal: return QStringLiteral("horizontal");
    case RulerMode::Vertical: return QStringLiteral("vertical");
    }
    return {};
}

std::optional<RulerMode> fromRawValue(const QString& raw)
{
    for (RulerMode m : allCases)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

QString title(RulerMode mode)
{
    switch (mode) {
    case RulerMode::Spacing: return QStringLiteral("Spacing");
    case RulerMode::Bounds: return QStringLiteral("Bounds");
    case RulerMode::Horizontal: return QStringLiteral("Horizontal");
    case RulerMode::Vertical: return QStringLiteral("Vertical");
    }
    return {};
}

QString symbol(RulerMode mode)
{
    switch (mode) {
    case RulerMode::Spacing: return QStringLiteral("plus.viewfinder");
    case RulerMode::Bounds: return QStringLiteral("rectangle.dashed");
    case RulerMode::Horizontal: return QStringLiteral("arrow.left.and.right");
    case RulerMode::Vertical: return QStringLiteral("arrow.up.and.down");
    }
    return {};
}

int number(RulerMode mode)
{
    return int(mode) + 1;
}

} // namespace RulerModes
