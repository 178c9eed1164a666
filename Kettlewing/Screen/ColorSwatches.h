#pragma once

#include "KettlewingKit/Core/RGB8.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QMenu;
class ScreenTools;

// The colour picker's part of the panel's Screen card: the latest picked colours as swatches
// that copy, each with a menu of every format. Hidden while there is no colour.
class ColorSwatches : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatches(ScreenTools& tools, QWidget* parent = nullptr);

    QList<QAbstractButton*> swatches() const { return m_swatches; }
    // The swatch's context menu: one "Copy <text>" item per colour format.
    QMenu* swatchMenu(int index);

    static constexpr int maxSwatches = 10;

private:
    void rebuild();

    ScreenTools& m_tools;
    QList<QAbstractButton*> m_swatches;
    QList<RGB8> m_colors;
};
