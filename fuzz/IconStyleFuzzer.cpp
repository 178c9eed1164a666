// The stored icon style ("icons.style"): a value either decodes to a style that writes back to
// itself or is refused (the default style then applies); any style colours any tile, and any
// colour text or stored colour reads or is refused without harm.
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Menu/IconStyle.h"
#include "KettlewingKit/Core/RGB8.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <climits>

using FuzzSupport::check;

namespace {
// Every text in the value, at any depth.
void texts(const QJsonValue& v, QStringList& out)
{
    if (v.isString())
        out << v.toString();
    else if (v.isArray())
        for (const auto& e : v.toArray())
            texts(e, out);
    else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            out << it.key();
            texts(it.value(), out);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue json = FuzzSupport::jsonValue(data, size);
    QStringList words;
    texts(json, words);
    for (const QString& w : words) {
        if (const auto rgb = RGB8::fromHex(w)) {
            const auto again = RGB8::fromHex(rgb->hex());
            check(again && *again == *rgb, "colour changed by writing and reading its text", input);
        }
        IconStyle::tool(w);
        IconStyle::modeFromRaw(w);
    }
    RGB8::fromJson(json.toObject());

    const auto style = IconStyle::fromJson(json);
    if (!style)
        return 0;
    const auto again = IconStyle::fromJson(FuzzSupport::throughText(style->toJson()));
    check(again && *again == *style, "style changed by writing and reading", input);
    QStringList groups = words.mid(0, 8);
    for (const auto& [name, hex] : IconStyle::sectionDefaults())
        groups << name;
    for (ToolID tool : allToolIDs) {
        style->color(tool, std::nullopt);
        for (const QString& g : groups)
            style->color(tool, g);
    }
    for (const QString& g : groups)
        style->color(std::nullopt, g);
    style->color(std::nullopt, std::nullopt);
    for (int index : {0, 18, 19, 1000, INT_MAX, -1, INT_MIN})
        IconStyle::rainbowHue(index);
    return 0;
}
