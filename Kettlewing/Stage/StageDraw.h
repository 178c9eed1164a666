#pragma once

#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Stage/PointerStyle.h"
#include "KettlewingKit/Stage/StageMark.h"

#include <QColor>
#include <QList>
#include <QPointF>

class QPainter;

// The one drawing routine for everything on the Stage: ink, stamps and the laser pointer. The
// overlays, the guests panel, the handwriting check, the tape player and the export all draw
// through it, so a mark looks the same everywhere. Points are global top-left points; each
// call draws point − origin. A caller wanting another scale sets up the painter first.
namespace StageDraw {
// A colour from its components, its alpha multiplied by `opacity`.
QColor color(const StageColor& color, double opacity = 1);

// An ink without points draws nothing.
void ink(QPainter& painter, const InkStroke& stroke, QPointF origin);
// Asks `library` how the stamp looks; an unknown id or unreadable picture draws a faint circle.
void stamp(QPainter& painter, const StampMark& mark, QPointF origin, StampLibrary& library);
// With a look taken beforehand: safe off the main thread (the tape export draws so).
void stamp(QPainter& painter, const StampMark& mark, QPointF origin, const StampLibrary::Look& look);
// Where drawing the stroke can change pixels, global points: its points' box grown by the
// pen, and by the head of an arrow; nothing for a stroke without points.
QRectF inkReach(const InkStroke& stroke);
// Where drawing the stamp can change pixels, global points: what `stamp` draws lies inside
// (its shadow and antialiased edges included), at `pixelsPerPoint` device pixels a point.
QRectF stampReach(const StampMark& mark, const StampLibrary::Look& look, double pixelsPerPoint = 1);
// The laser pointer at `at` with its trail (as PointerTrail::visible gives it); `reduce` (the
// desktop's reduced motion) leaves the trail out but keeps the glow.
void pointer(QPainter& painter, const PointerStyle& style, QPointF at,
             const QList<PointerTrail::Visible>& trail, QPointF origin, bool reduce);
} // namespace StageDraw
