#pragma once

#include "Platform/Shot.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

// The pieces every overlay view draws: the still, small labels and the hint near the top.

// The still over the whole view, pixels kept sharp (no smoothing when stretched).
namespace FrozenScreen {
void paint(QPainter& painter, const Shot& shot);
}

// A small monospaced label on a dark plate with a brass edge; never wraps.
namespace OverlayTag {
QSizeF size(const QString& text);
void paint(QPainter& painter, QPointF topLeft, const QString& text);
} // namespace OverlayTag

// The hint capsule: a brass dot and the text on a dark capsule. `shown` runs from 0 (not yet
// in: 10 points higher and transparent) to 1 (in place); with reduce motion it is always 1.
namespace HintCapsule {
QSizeF size(const QString& text, double fontSize);
void paint(QPainter& painter, QPointF topLeft, const QString& text, double fontSize, double shown);
} // namespace HintCapsule

// The hint at size 13, centred across `width`, 48 points below the top.
namespace OverlayHint {
inline constexpr double fontSize = 13;
inline constexpr double top = 48;
void paint(QPainter& painter, double width, const QString& text, double shown);
} // namespace OverlayHint
