#pragma once

#include "Kettlewing/Look/Card.h"
#include "KettlewingKit/Core/ToolID.h"
#include "KettlewingKit/Screen/RGB8.h"

#include <functional>

class Caddow;
class QAbstractButton;
class QMenu;
class ScreenTools;

// The panel's card for the Screen section: a row per screen tool that is on, which hides the
// panel and opens the tool's overlay, and the latest picked colours as swatches that copy.
class ScreenCard : public Card {
    Q_OBJECT
public:
    explicit ScreenCard(Caddow& caddow, QWidget* parent = nullptr);
    ScreenCard(Caddow& caddow, ScreenTools& tools, QWidget* parent = nullptr);

    // The tool rows shown, in their fixed order, and the swatches.
    QList<QAbstractButton*> rows() const { return m_rows; }
    QList<QAbstractButton*> swatches() const { return m_swatches; }
    // The swatch's context menu: one "Copy <text>" item per colour format.
    QMenu* swatchMenu(int index);

    // Opens a tool's overlay; tests replace it, and an empty runner brings back the default,
    // which runs the screen tools.
    using Runner = std::function<void(ToolID)>;
    static void setRunner(Runner runner);
    // How long after the click the tool runs, so the panel is gone from the still.
    static constexpr int runDelayMs = 150;

    static constexpr int maxSwatches = 10;

private:
    void rebuild();

    Caddow& m_caddow;
    ScreenTools& m_tools;
    QList<QAbstractButton*> m_rows;
    QList<QAbstractButton*> m_swatches;
    QList<RGB8> m_colors;
};
