#pragma once

#include <QColor>
#include <QString>

// The accent colour shared by every window, card, panel and overlay.
class Theme {
public:
    // (0.85, 0.60, 0.17) in sRGB, opaque: "#D9992B".
    static QColor brass();
    // "#RRGGBB" in upper case: each sRGB component times 255, rounded half away from zero.
    // A colour that cannot be read as sRGB answers black.
    static QString hex(const QColor& color);
    // Gives a window the accent as its highlight and link colour.
    static void tint(class QWidget* widget);
    // Sets the colour a label or any widget draws its text in.
    static void setTextColor(QWidget* widget, const QColor& color);
};
