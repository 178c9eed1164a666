#pragma once

#include "KettlewingKit/Stage/StageMark.h"
#include "KettlewingKit/Stage/StageTool.h"

#include <optional>

// How a drag on a Stage overlay becomes a mark. The drag starts at first contact, so a click is
// a drag of length zero; its start and present location are global top-left points.
namespace StageDrag {
// What a new mark takes from the Stage's settings.
struct Settings {
    StageTool tool = StageTool::pen;
    StageColor color;
    double width = 4;
    QString stampID = QStringLiteral("tick");
    double stampSize = 64;
    double stampAngle = 0;
};

// The mark in progress after the drag moved. Pen and highlighter append to the ink in progress
// unless Shift is held, which makes it the straight start-to-here ink; line, arrow and box make a
// new start-to-here ink; the stamp a new stamp here. Pointer and eraser make none (the eraser
// erases where the drag is instead). Every new mark has a new id, the host as author and the
// screen as anchor; points appended keep the ink's own colour and width.
std::optional<StageMark> changed(const std::optional<StageMark>& current, const Settings& settings,
                                 QPointF start, QPointF location, bool shift);

// The end of the drag: the mark in progress is handed over unchanged (to be added) and cleared.
std::optional<StageMark> ended(std::optional<StageMark>& current);
} // namespace StageDrag
