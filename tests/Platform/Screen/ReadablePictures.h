#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>
#include <string>

// Pictures the text and code readers must read without doubt, drawn in memory.

// Black lines of text on white, a line every two text heights.
QImage textPicture(QSize size, const QStringList& lines, int pixelSize);

// A QR code of the payload, black on white, with a quiet zone of `margin` modules.
QImage qrCode(const std::string& payload, int side, int margin);
