#pragma once

#include <QString>
#include <array>
#include <optional>

// The screen ruler's four modes, in the order of the mode bar and the options picker.
enum class RulerMode { spacing, bounds, horizontal, vertical };

namespace RulerModes {

inline constexpr std::array<RulerMode, 4> allCases{RulerMode::spacing, RulerMode::bounds, RulerMode::horizontal,
                                                   RulerMode::vertical};

// The stored text: "spacing", "bounds", "horizontal", "vertical".
QString rawValue(RulerMode mode);
// The mode a stored text names, or nothing.
std::optional<RulerMode> fromRawValue(const QString& raw);
QString title(RulerMode mode);
// The symbol name the mode bar and the picker show.
QString symbol(RulerMode mode);
// Its place in the list, 1 to 4; also the digit key that selects it in the ruler.
int number(RulerMode mode);

} // namespace RulerModes
