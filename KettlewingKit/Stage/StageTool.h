#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QChar>
#include <QString>
#include <array>
#include <optional>

// What a drag on the Stage does. Stored under "stage.tool" as its raw value.
enum class StageTool { pointer, pen, highlighter, line, arrow, box, stamp, eraser };

namespace StageTools {
inline constexpr std::array<StageTool, 8> allCases{
    StageTool::pointer, StageTool::pen, StageTool::highlighter, StageTool::line,
    StageTool::arrow,   StageTool::box, StageTool::stamp,       StageTool::eraser};
QString rawValue(StageTool tool);
// None for a text that names no tool ("laser").
std::optional<StageTool> fromRaw(QStringView raw);
// False only for the pointer, which lets clicks through to the apps underneath.
bool takesClicks(StageTool tool);
// The ink a drag makes; none for pointer, stamp and eraser.
std::optional<InkStroke::Kind> inkKind(StageTool tool);
// The key letter that picks the tool (l d h n a x s e), and the tool a lower-case letter picks.
QChar key(StageTool tool);
std::optional<StageTool> forKey(QChar key);
} // namespace StageTools
