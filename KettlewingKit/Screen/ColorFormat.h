#pragma once

#include "KettlewingKit/Core/RGB8.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The five texts in which a colour is copied. Used like an enumeration:
// `ColorFormat f = ColorFormat::hex; f.text(color)`; stored by its `id()`.
class ColorFormat {
public:
    enum Case { hex, cssRGB, cssHSL, swiftUI, appKit };

    struct Hsl {
        int hue = 0;        // 0-359
        int saturation = 0; // 0-100
        int lightness = 0;  // 0-100
        friend bool operator==(const Hsl&, const Hsl&) = default;
    };

    constexpr ColorFormat(Case c) : m_case(c) {}
    constexpr operator Case() const { return m_case; }

    // Every format, in the order every list of formats shows them.
    static constexpr std::array<ColorFormat, 5> allCases() { return {hex, cssRGB, cssHSL, swiftUI, appKit}; }
    // The format whose id is `id`; nothing when it names none.
    static std::optional<ColorFormat> fromId(QStringView id);

    // The raw value: the case name ("hex", "cssRGB", ...).
    QString id() const;
    QString title() const;
    // The colour in this format. Decimal fractions always use "." whatever the locale.
    QString text(RGB8 color) const;

    static Hsl hsl(RGB8 color);

private:
    Case m_case;
};
