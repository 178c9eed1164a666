#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Line drawings of the few symbols the screen tools show (the ruler's modes). An unknown
// name draws nothing.
namespace SymbolIcon {
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);
QIcon icon(const QString& name);
} // namespace SymbolIcon
