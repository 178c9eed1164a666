/*
 * Works out the mark in progress from the previous one and the drag's two locations, keeping no
 * state of its own. The caller holds the optional mark, passes it to changed as the drag moves,
 * and hands it to ended to finish.
 */
#include "KettlewingKit/Stage/StageDrag.h"

namespace StageDrag {
std::optional<StageMark> changed(const std::optional<StageMark>& current, const Settings& settings,
                                 QPointF start, QPointF location, bool shift)
{
    const auto newInk = [&](InkStroke::Kind kind) {
        InkStroke s;
        s.kind = kind;
        s.color = settings.color;
        s.width = settings.width;
        s.points = {start, location};
        return StageMark::make(s);
    };
    switch (settings.tool) {
    case StageTool::pointer:
    case StageTool::eraser:
        return current;
    case StageTool::pen:
    case StageTool::highlighter:
        // Shift drops the points gathered so far; once it is released, appending goes on from the
        // straight ink's two points.
        if (current && current->isInk() && !shift) {
            StageMark m = *current;
            std::get<InkStroke>(m.content).points.append(location);
            return m;
        }
        return newInk(*StageTools::inkKind(settings.tool));
    case StageTool::line:
    case StageTool::arrow:
    case StageTool::box:
        return newInk(*StageTools::inkKind(settings.tool));
    case StageTool::stamp:
        return StageMark::make(
            StampMark{settings.stampID, location, settings.stampSize, settings.stampAngle, settings.color});
    }
    return current;
}

std::optional<StageMark> ended(std::optional<StageMark>& current)
{
    std::optional<StageMark> done = std::move(current);
    // Moving from an optional leaves it holding a moved-from mark, so it has to be emptied
    // explicitly.
    current.reset();
    return done;
}
} // namespace StageDrag
