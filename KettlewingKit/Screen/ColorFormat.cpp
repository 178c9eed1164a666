/*
 * Writes a colour in the chosen text format and maps formats to and from their stored ids. Reading
 * an id back searches allCases() for a format with that id(), so a format left out of that list
 * could be stored but not read. The CSS forms print whole numbers, with hsl() converting for one
 * of them, while the SwiftUI and AppKit forms print each channel as a fraction of 1.
 */
#include "KettlewingKit/Screen/ColorFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// "%.3f" of channel / 255 without the C locale's decimal separator.
QString fraction(std::uint8_t channel)
{
    char buffer[32];
    // Channel 128 gives 0.50196 and so "0.502". to_chars writes no terminating null, so the length
    // must come from the returned end pointer.
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, channel / 255.0, std::chars_format::fixed, 3);
    return QString::fromLatin1(buffer, done.ptr - buffer);
}

} // namespace

std::optional<ColorFormat> ColorFormat::fromId(QStringView id)
{
    for (ColorFormat format : allCases()) {
        if (format.id() == id)
            return format;
    }
    return std::nullopt;
}

QString ColorFormat::id() const
{
    switch (m_case) {
    case hex:
        return QStringLiteral("hex");
    case cssRGB:
        return QStringLiteral("cssRGB");
    case cssHSL:
        return QStringLiteral("cssHSL");
    case swiftUI:
        return QStringLiteral("swiftUI");
    case appKit:
        return QStringLiteral("appKit");
    }
    return {};
}

QString ColorFormat::title() const
{
    switch (m_case) {
    case hex:
        return QStringLiteral("HEX");
    case cssRGB:
        return QStringLiteral("CSS rgb()");
    case cssHSL:
        return QStringLiteral("CSS hsl()");
    case swiftUI:
        return QStringLiteral("SwiftUI");
    case appKit:
        return QStringLiteral("AppKit");
    }
    return {};
}

QString ColorFormat::text(RGB8 c) const
{
    switch (m_case) {
    case hex:
        return c.hex();
    case cssRGB:
        return QStringLiteral("rgb(%1, %2, %3)").arg(int(c.r)).arg(int(c.g)).arg(int(c.b));
    case cssHSL: {
        const Hsl h = hsl(c);
        return QStringLiteral("hsl(%1, %2%, %3%)").arg(h.hue).arg(h.saturation).arg(h.lightness);
    }
    case swiftUI:
        return QStringLiteral("Color(red: ") + fraction(c.r) + QStringLiteral(", green: ") + fraction(c.g)
            + QStringLiteral(", blue: ") + fraction(c.b) + QLatin1Char(')');
    case appKit:
        return QStringLiteral("NSColor(srgbRed: ") + fraction(c.r) + QStringLiteral(", green: ") + fraction(c.g)
            + QStringLiteral(", blue: ") + fraction(c.b) + QStringLiteral(", alpha: 1)");
    }
    return {};
}

ColorFormat::Hsl ColorFormat::hsl(RGB8 c)
{
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    const double d = max - min;
    double h = 0, s = 0;
    // A grey has equal channels: hue and saturation stay 0, and the divisions below, which would
    // be by zero, are skipped.
    if (d != 0) {
        s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
        // The hue is counted in sixths of a turn from red. Adding 6 when green is below blue keeps
        // it from going negative: (255, 0, 128) gives -0.502 + 6 = 5.498, which is 330 degrees.
        if (r == max)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (g == max)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
    }
    // std::round rounds halves away from zero; a hue that rounds to 360 is 0.
    return Hsl{int(std::round(h * 60)) % 360, int(std::round(s * 100)), int(std::round(l * 100))};
}
