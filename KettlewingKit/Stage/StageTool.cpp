/*
 * Keeps each tool's stored text and key letter in one table, found by index from a tool and by
 * scanning from a text or letter. Which ink a tool draws and whether it takes clicks is decided in
 * code instead.
 */
#include "KettlewingKit/Stage/StageTool.h"

namespace {
struct Row {
    StageTool tool;
    const char* raw;
    char key;
};
// The rows follow the order of the StageTool enum, because row() uses the enum value as the index.
// Box has value 5, so it must be rows[5]; a misplaced row would give a tool another's text and
// key.
constexpr std::array<Row, 8> rows{{{StageTool::pointer, "pointer", 'l'},
                                   {StageTool::pen, "pen", 'd'},
                                   {StageTool::highlighter, "highlighter", 'h'},
                                   {StageTool::line, "line", 'n'},
                                   {StageTool::arrow, "arrow", 'a'},
                                   {StageTool::box, "box", 'x'},
                                   {StageTool::stamp, "stamp", 's'},
                                   {StageTool::eraser, "eraser", 'e'}}};

const Row& row(StageTool tool)
{
    return rows[size_t(tool)];
}
} // namespace

namespace StageTools {
QString rawValue(StageTool tool)
{
    return QString::fromLatin1(row(tool).raw);
}

std::optional<StageTool> fromRaw(QStringView raw)
{
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw)) return r.tool;
    return std::nullopt;
}

bool takesClicks(StageTool tool)
{
    return tool != StageTool::pointer;
}

std::optional<InkStroke::Kind> inkKind(StageTool tool)
{
    // Without a default, a compiler that checks enum switches can point out a tool added later.
    switch (tool) {
    case StageTool::pen:
        return InkStroke::Kind::pen;
    case StageTool::highlighter:
        return InkStroke::Kind::highlighter;
    case StageTool::line:
        return InkStroke::Kind::line;
    case StageTool::arrow:
        return InkStroke::Kind::arrow;
    case StageTool::box:
        return InkStroke::Kind::box;
    case StageTool::pointer:
    case StageTool::stamp:
    case StageTool::eraser:
        break;
    }
    return std::nullopt;
}

QChar key(StageTool tool)
{
    return QLatin1Char(row(tool).key);
}

std::optional<StageTool> forKey(QChar key)
{
    // The case counts: 'd' picks the pen, 'D' picks nothing.
    for (const Row& r : rows)
        if (key == QLatin1Char(r.key)) return r.tool;
    return std::nullopt;
}
} // namespace StageTools
