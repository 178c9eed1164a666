#pragma once

#include "KettlewingKit/Core/ToolID.h"
#include "KettlewingKit/Core/RGB8.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <vector>

// How tool tiles are coloured: one colour, a rainbow by catalogue position, or one colour per
// menu section. Colours are kept as hexadecimal text ("#D9992B").
struct IconStyle {
    enum class Mode { single, rainbow, sections };
    static constexpr std::array<Mode, 3> allModes{Mode::single, Mode::rainbow, Mode::sections};
    // "single", "rainbow", "sections": what is stored.
    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRaw(QStringView raw);
    // The label the settings show: "One colour", "Rainbow", "By section".
    static QString title(Mode mode);

    // The accent colour: the default single colour and the fallback of every rule.
    static constexpr const char* brass = "#D9992B";

    struct Swatch {
        QString name;
        QString hex;
        friend bool operator==(const Swatch&, const Swatch&) = default;
    };
    // The eleven named colours the settings offer, Brass first.
    static const std::vector<Swatch>& swatches();
    // The colour of each section in sections mode when the user set none.
    static const std::map<QString, QString>& sectionDefaults();

    Mode mode = Mode::single;
    QString single = QString::fromLatin1(brass);
    // The user's own colour per section name; sections without an entry use their default.
    std::map<QString, QString> sections;

    friend bool operator==(const IconStyle&, const IconStyle&) = default;

    // The colour of a tile showing a tool, a section, or both; always a colour (brass when
    // nothing applies or the text does not read). In rainbow mode a given tool wins over the
    // section; in sections mode a given section wins over the tool's own group.
    RGB8 color(std::optional<ToolID> tool, const std::optional<QString>& group) const;

    // The hue of the tool at a catalogue index: index/19 for the first nineteen, then the
    // middle of a slot chosen by golden-ratio steps, never one of the first nineteen hues.
    static double rainbowHue(int index);

    // The tool whose catalogue symbol an icon name shows; a ".fill" ending may be dropped.
    static std::optional<ToolID> tool(QStringView symbol);

    // {"mode": "single", "single": "#D9992B", "sections": {}}
    QJsonObject toJson() const;
    // All three keys required, with the right types and a known mode; other keys are ignored.
    // None when unreadable, and the reader then uses IconStyle().
    static std::optional<IconStyle> fromJson(const QJsonValue& json);
};
