#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QDebug;

// A colour of three 8-bit sRGB channels: the app's one colour type and its one hex writer.
struct RGB8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr RGB8() = default;
    constexpr RGB8(std::uint8_t red, std::uint8_t green, std::uint8_t blue) : r(red), g(green), b(blue) {}

    // Each component 0 to 1 times 255, rounded half away from zero; components outside 0 to 1
    // are clamped first (not-a-number counts as 0).
    static RGB8 fromFractions(double red, double green, double blue);
    // Hue, saturation and brightness, each 0 to 1; a hue of 1 is the same as 0.
    static RGB8 hsb(double h, double s, double v);
    // "#D9992B", "d9992b" or " #D9992B ": spaces and tabs around the text and every "#" are
    // ignored, then exactly six hexadecimal digits of either case must remain. None otherwise.
    static std::optional<RGB8> fromHex(QStringView text);
    // "#" and six upper-case digits.
    QString hex() const;

    // The largest of the three channel differences, 0-255.
    int distance(const RGB8& other) const;
    // Whether black marks read better on this colour than white ones.
    bool prefersDarkText() const;

    // {"r": .., "g": .., "b": ..}; decoding fails on a missing member or one that
    // is not an integer in 0-255.
    QJsonObject toJson() const;
    static std::optional<RGB8> fromJson(const QJsonObject& object);

    friend constexpr bool operator==(const RGB8&, const RGB8&) = default;
};

QDebug operator<<(QDebug debug, const RGB8& color);

template <> struct std::hash<RGB8> {
    std::size_t operator()(const RGB8& c) const noexcept
    {
        return (std::size_t(c.r) << 16) | (std::size_t(c.g) << 8) | std::size_t(c.b);
    }
};
