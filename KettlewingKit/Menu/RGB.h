#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>

// A colour in sRGB, each component 0 to 1, with hexadecimal text both ways.
struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    friend bool operator==(const RGB&, const RGB&) = default;

    // "#D9992B", "d9992b" or " #D9992B ": spaces and tabs around the text and every "#" are
    // ignored, then exactly six hexadecimal digits of either case must remain. None otherwise.
    static std::optional<RGB> fromHex(QStringView text);
    // "#" and six upper-case digits, each component times 255 rounded half away from zero.
    // Components outside 0 to 1 are clamped first (not-a-number counts as 0).
    QString hex() const;
    // Hue, saturation and brightness, each 0 to 1; a hue of 1 is the same as 0.
    static RGB hsb(double h, double s, double v);

    // {"r": …, "g": …, "b": …}, all three required.
    QJsonObject toJson() const;
    static std::optional<RGB> fromJson(const QJsonValue& json);
};

size_t qHash(const RGB& c, size_t seed = 0) noexcept;

class QDebug;
QDebug operator<<(QDebug debug, const RGB& c);
