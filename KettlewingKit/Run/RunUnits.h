#pragma once

#include <QString>
#include <optional>

// The launcher's unit converter: "5 km to mi", "72 f in c", "3 cups = ml". A fixed table of
// 48 units in eight dimensions, converted by their exact definitions (international foot,
// mile and pound, US customary volumes).
namespace RunUnits {

struct Answer {
    // The number and the target's symbol, as shown: "3.1069 mi".
    QString text;
    // The converted value, rounded half away from zero to four decimals.
    double value = 0;
    // The target's symbol.
    QString unit;

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The answer, or none when the text is no conversion the table can do.
std::optional<Answer> convert(const QString& text);

} // namespace RunUnits
