/*
 * Answers conversions such as "10 km to mi". convert splits the text with one pattern into number,
 * source unit and target unit, looks both units up through find in a fixed table, and goes from
 * source to target by way of the dimension's base unit. That way a unit needs just one factor and
 * one offset, not a rate for each pair. Text that isn't a conversion, an unknown unit or two
 * different dimensions give no answer.
 */
#include "KettlewingKit/Run/RunUnits.h"

#include "KettlewingKit/Run/RunCalc.h"
#include "KettlewingKit/Run/RunText.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <vector>

namespace {
// Units convert only within one dimension. The base units are those with factor 1 and no offset:
// metre, kilogram, kelvin, litre, metre per second, square metre, second and byte.
enum class Dimension { length, mass, temperature, volume, speed, area, duration, information };

// value in the dimension's base unit = value × factor + offset
struct Unit {
    // In lower case, as find lower-cases what it looks for. A name given to two units would always
    // find the earlier one.
    std::vector<QString> names;
    Dimension dimension;
    double factor;
    double offset;
    // Printed after the number, whichever name was typed.
    QString show;
};

const std::vector<Unit>& units()
{
    using D = Dimension;
    static const std::vector<Unit> table = [] {
        const double usGallon = 3.785411784; // litres
        // The kitchen measures are built from the US gallon: a cup is 8 of its 128 fluid ounces,
        // so 1 cup gives 236.5882 ml.
        const double usFluidOunce = usGallon / 128;
        // The offset comes last with a default, as only Celsius and Fahrenheit pass one.
        auto u = [](std::initializer_list<const char16_t*> names, D d, double factor, const char16_t* show,
                    double offset = 0) {
            Unit unit{{}, d, factor, offset, QString::fromUtf16(show)};
            for (const char16_t* n : names)
                unit.names.push_back(QString::fromUtf16(n));
            return unit;
        };
        return std::vector<Unit>{
            u({u"mm", u"millimetre", u"millimeter", u"millimetres", u"millimeters"}, D::length, 0.001, u"mm"),
            u({u"cm", u"centimetre", u"centimeter", u"centimetres", u"centimeters"}, D::length, 0.01, u"cm"),
            u({u"m", u"metre", u"meter", u"metres", u"meters"}, D::length, 1, u"m"),
            u({u"km", u"kilometre", u"kilometer", u"kilometres", u"kilometers"}, D::length, 1000, u"km"),
            u({u"in", u"inch", u"inches", u"\""}, D::length, 0.0254, u"in"),
            u({u"ft", u"foot", u"feet", u"'"}, D::length, 0.3048, u"ft"),
            u({u"yd", u"yard", u"yards"}, D::length, 0.9144, u"yd"),
            u({u"mi", u"mile", u"miles"}, D::length, 1609.344, u"mi"),
            u({u"nmi", u"nautical mile", u"nautical miles"}, D::length, 1852, u"nmi"),
            u({u"mg", u"milligram", u"milligrams"}, D::mass, 1e-6, u"mg"),
            u({u"g", u"gram", u"grams"}, D::mass, 1e-3, u"g"),
            u({u"kg", u"kilo", u"kilos", u"kilogram", u"kilograms"}, D::mass, 1, u"kg"),
            u({u"oz", u"ounce", u"ounces"}, D::mass, 0.45359237 / 16, u"oz"),
            u({u"lb", u"lbs", u"pound", u"pounds"}, D::mass, 0.45359237, u"lb"),
            u({u"st", u"stone", u"stones"}, D::mass, 0.45359237 * 14, u"st"),
            u({u"t", u"tonne", u"tonnes"}, D::mass, 1000, u"t"),
            u({u"c", u"°c", u"celsius", u"centigrade"}, D::temperature, 1, u"°C", 273.15),
            u({u"f", u"°f", u"fahrenheit"}, D::temperature, 5.0 / 9.0, u"°F", 273.15 - 32 * 5.0 / 9.0),
            u({u"k", u"kelvin"}, D::temperature, 1, u"K"),
            u({u"ml", u"millilitre", u"milliliter", u"millilitres", u"milliliters"}, D::volume, 0.001, u"ml"),
            u({u"l", u"litre", u"liter", u"litres", u"liters"}, D::volume, 1, u"l"),
            u({u"tsp", u"teaspoon", u"teaspoons"}, D::volume, usFluidOunce / 6, u"tsp"),
            u({u"tbsp", u"tablespoon", u"tablespoons"}, D::volume, usFluidOunce / 2, u"tbsp"),
            u({u"floz", u"fl oz", u"fluid ounce", u"fluid ounces"}, D::volume, usFluidOunce, u"fl oz"),
            u({u"cup", u"cups"}, D::volume, usFluidOunce * 8, u"cups"),
            u({u"pt", u"pint", u"pints"}, D::volume, usGallon / 8, u"pt"),
            u({u"qt", u"quart", u"quarts"}, D::volume, usGallon / 4, u"qt"),
            u({u"gal", u"gallon", u"gallons"}, D::volume, usGallon, u"gal"),
            u({u"kmh", u"km/h", u"kph"}, D::speed, 1 / 3.6, u"km/h"),
            u({u"mph"}, D::speed, 0.44704, u"mph"),
            u({u"m/s", u"mps"}, D::speed, 1, u"m/s"),
            u({u"kn", u"knot", u"knots"}, D::speed, 1852.0 / 3600.0, u"kn"),
            u({u"sqft", u"ft2", u"ft²", u"square feet", u"square foot"}, D::area, 0.09290304, u"sq ft"),
            u({u"m2", u"m²", u"sqm", u"square metres", u"square meters"}, D::area, 1, u"m²"),
            u({u"acre", u"acres"}, D::area, 4046.8564224, u"acres"),
            u({u"ha", u"hectare", u"hectares"}, D::area, 10000, u"ha"),
            u({u"ms", u"millisecond", u"milliseconds"}, D::duration, 0.001, u"ms"),
            u({u"s", u"sec", u"secs", u"second", u"seconds"}, D::duration, 1, u"s"),
            u({u"min", u"mins", u"minute", u"minutes"}, D::duration, 60, u"min"),
            u({u"h", u"hr", u"hrs", u"hour", u"hours"}, D::duration, 3600, u"h"),
            u({u"b", u"byte", u"bytes"}, D::information, 1, u"bytes"),
            u({u"kb", u"kilobyte", u"kilobytes"}, D::information, 1e3, u"KB"),
            u({u"mb", u"megabyte", u"megabytes"}, D::information, 1e6, u"MB"),
            u({u"gb", u"gigabyte", u"gigabytes"}, D::information, 1e9, u"GB"),
            u({u"tb", u"terabyte", u"terabytes"}, D::information, 1e12, u"TB"),
            u({u"kib"}, D::information, 1024.0, u"KiB"),
            u({u"mib"}, D::information, 1024.0 * 1024, u"MiB"),
            u({u"gib"}, D::information, 1024.0 * 1024 * 1024, u"GiB"),
        };
    }();
    return table;
}

// The pointer leads into the static table, which doesn't change, so it stays good after the call;
// null means no unit has that name.
const Unit* find(const QString& text)
{
    const QString name = RunText::trimSpaces(RunText::lower(text));
    for (const Unit& unit : units())
        for (const QString& n : unit.names)
            if (n == name) return &unit;
    return nullptr;
}
} // namespace

namespace RunUnits {

std::optional<Answer> convert(const QString& input)
{
    if (input.size() > RunCalc::maxLength) return std::nullopt;
    QString text = RunText::trimSpaces(input);
    // Commas are taken as grouping, so "1,500 m to km" gives 1.5 km.
    text.remove(u',');
    // The source unit is matched as short as possible, so it ends at the first separator that
    // leaves it a name: "10 in in cm" splits into 10, in and cm. Separators need space on both
    // sides, but the number may touch its unit, as in "10km to mi".
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(-?\d+(?:\.\d+)?|-?\.\d+)\s*(.+?)\s+(?:to|in|as|=)\s+(.+)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.lastCapturedIndex() != 3) return std::nullopt;

    const QByteArray number = match.captured(1).toLatin1();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Refuses a number beyond the range of a double.
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;

    const Unit* from = find(match.captured(2));
    const Unit* to = find(match.captured(3));
    if (!from || !to || from->dimension != to->dimension) return std::nullopt;

    // To the base unit, then from it: 212 °F is 212 × 5/9 + 255.3722 = 373.15 K, and less 273.15
    // that is 100 °C.
    const double converted = (value * from->factor + from->offset - to->offset) / to->factor;
    // Four decimals also clear the tiny errors of binary fractions; 1 mile gives 1.6093 km.
    const double rounded = std::round(converted * 10000) / 10000;
    // A number of hundreds of digits overflows; an answer of "inf" is none.
    if (!std::isfinite(rounded)) return std::nullopt;
    // The text and the value carry the same rounded number, so they can't disagree.
    return Answer{RunCalc::format(rounded) + u' ' + to->show, rounded, to->show};
}

} // namespace RunUnits
