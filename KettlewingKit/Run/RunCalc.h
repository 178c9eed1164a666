#pragma once

#include <QString>
#include <optional>

// The launcher's calculator: decides whether what was typed is a sum at all (a bare number
// or a name never is), works it out, and prints numbers for the answer row.
namespace RunCalc {

// Longest text and deepest nesting (of parentheses, signs or powers) read; anything beyond is no sum (a
// pasted wall of parentheses must not run the stack out).
inline constexpr int maxLength = 1000;
inline constexpr int maxDepth = 100;

// The value of the sum, or none when the text is not a sum or has no finite value.
std::optional<double> evaluate(const QString& text);
// Plain decimal text, no grouping, no exponent, never the locale's: whole numbers below
// 10^15 as they are, others to ten decimals without trailing zeros; from 10^15 up the
// shortest decimal that reads back as the same number.
QString format(double value);

} // namespace RunCalc
