#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QDebug;

// A colour of three 8-bit sRGB channels.
struct RGB8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr RGB8() = default;
    constexpr RGB8(std::uint8_t red, std::uint8_t green, std::uint8_t blue) : r(red), g(green), b(blue) {}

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

template <>
struct std::hash<RGB8> {
    std::size_t operator()(const RGB8& c) const noexcept
    {
        return (std::size_t(c.r) << 16) | (std::size_t(c.g) << 8) | std::size_t(c.b);
    }
};
