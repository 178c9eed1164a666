/*
 * Turns a stored colouring choice into the colour of one tile. color() follows the mode to a
 * hexadecimal text, a hue at fixed saturation and brightness, or brass. The texts are parsed when
 * a colour is asked for, not on loading, so a malformed one shows as brass and does not make
 * fromJson() fail. rawValue() serves both JSON directions: changing its strings makes saved styles
 * unreadable.
 */
#include "KettlewingKit/Menu/IconStyle.h"

#include "KettlewingKit/Core/Catalog.h"

#include <cmath>

namespace {
constexpr double saturation = 0.62;
constexpr double brightness = 0.86;

// The result is dereferenced unchecked, so brass must stay a text that fromHex() accepts.
RGB8 fallback()
{
    return *RGB8::fromHex(QString::fromLatin1(IconStyle::brass));
}

RGB8 readOrFallback(const QString& hex)
{
    return RGB8::fromHex(hex).value_or(fallback());
}
} // namespace

QString IconStyle::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::single:
        return QStringLiteral("single");
    case Mode::rainbow:
        return QStringLiteral("rainbow");
    case Mode::sections:
        return QStringLiteral("sections");
    }
    return {};
}

std::optional<IconStyle::Mode> IconStyle::modeFromRaw(QStringView raw)
{
    // Searches by way of rawValue(), so a new mode needs an entry in allModes too, or it could be
    // saved but not read back.
    for (const auto m : allModes) {
        if (raw == rawValue(m)) return m;
    }
    return std::nullopt;
}

QString IconStyle::title(Mode mode)
{
    switch (mode) {
    case Mode::single:
        return QStringLiteral("One colour");
    case Mode::rainbow:
        return QStringLiteral("Rainbow");
    case Mode::sections:
        return QStringLiteral("By section");
    }
    return {};
}

const std::vector<IconStyle::Swatch>& IconStyle::swatches()
{
    static const std::vector<Swatch> s{
        {"Brass", "#D9992B"},  {"Red", "#E34948"},  {"Orange", "#EB6834"},   {"Yellow", "#E0A200"},
        {"Green", "#2E9E5B"},  {"Teal", "#1BA39C"}, {"Blue", "#2A78D6"},     {"Indigo", "#5856D6"},
        {"Purple", "#9B59B6"}, {"Pink", "#E0628F"}, {"Graphite", "#6E6E73"},
    };
    return s;
}

const std::map<QString, QString>& IconStyle::sectionDefaults()
{
    static const std::map<QString, QString> d{
        {"Everyday", "#D9992B"},   {"Screen", "#2A78D6"}, {"Finder", "#1BA39C"},   {"Windows", "#5856D6"},
        {"Presenting", "#E0628F"}, {"System", "#6E6E73"}, {"Launcher", "#EB6834"},
    };
    return d;
}

RGB8 IconStyle::color(std::optional<ToolID> tool, const std::optional<QString>& group) const
{
    switch (mode) {
    case Mode::single:
        return readOrFallback(single);
    case Mode::rainbow: {
        if (tool) return RGB8::hsb(rainbowHue(toolIndex(*tool)), saturation, brightness);
        if (!group) return fallback();
        const qsizetype k = Catalog::groups().indexOf(*group);
        if (k < 0) return fallback();
        // The divisor is fixed and doesn't follow the number of groups: position 3 gets hue 3/7,
        // about 0.43.
        return RGB8::hsb(static_cast<double>(k) / 7.0, saturation, brightness);
    }
    case Mode::sections: {
        QString section;
        if (group)
            section = *group;
        else if (tool)
            section = Catalog::info(*tool).group;
        else
            return fallback();
        // The user's entry ends the search even if its text doesn't parse: the result is then
        // brass, not the section's default.
        if (const auto it = sections.find(section); it != sections.end()) return readOrFallback(it->second);
        if (const auto it = sectionDefaults().find(section); it != sectionDefaults().end())
            return readOrFallback(it->second);
        return fallback();
    }
    }
    return fallback();
}

double IconStyle::rainbowHue(int index)
{
    if (index < 19) return index / 19.0;
    // Index 20 gives x = 0.618, slot floor(11.74) = 11 and hue 11.5/19, about 0.605. The added
    // half keeps these hues between the multiples of 1/19 used above. There are 19 such slots, so
    // later tools can share a hue.
    const double x = (index - 19) * 0.6180339887;
    const double fraction = x - std::floor(x);
    return (std::floor(fraction * 19) + 0.5) / 19.0;
}

std::optional<ToolID> IconStyle::tool(QStringView symbol)
{
    const QStringView shortened = symbol.endsWith(u".fill") ? symbol.chopped(5) : symbol;
    // The first row that fits either form wins, so an earlier "bolt" beats a later "bolt.fill"
    // when asked for "bolt.fill".
    for (const auto& row : Catalog::tools()) {
        if (row.symbol == symbol || row.symbol == shortened) return row.id;
    }
    return std::nullopt;
}

QJsonObject IconStyle::toJson() const
{
    QJsonObject s;
    for (const auto& [name, hex] : sections)
        s.insert(name, hex);
    return QJsonObject{{"mode", rawValue(mode)}, {"single", single}, {"sections", s}};
}

std::optional<IconStyle> IconStyle::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue m = o.value("mode");
    const QJsonValue single = o.value("single");
    const QJsonValue sections = o.value("sections");
    if (!m.isString() || !single.isString() || !sections.isObject()) return std::nullopt;
    const auto mode = modeFromRaw(m.toString());
    if (!mode) return std::nullopt;
    IconStyle style;
    style.mode = *mode;
    style.single = single.toString();
    const QJsonObject so = sections.toObject();
    for (auto it = so.begin(); it != so.end(); ++it) {
        // One value that isn't a string rejects the whole style. Section names and colour texts
        // are taken unchecked.
        if (!it.value().isString()) return std::nullopt;
        style.sections[it.key()] = it.value().toString();
    }
    return style;
}
