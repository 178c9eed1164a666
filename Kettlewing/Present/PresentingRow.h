#pragma once

#include "Kettlewing/Look/RowButton.h"
#include "KettlewingKit/Core/ToolID.h"

#include <functional>

class Caddow;

// One row of the panel's Presenting card: a tile in its tool's colour showing the row's own
// symbol, a title, and a reminder of the default keys (fixed: recorded shortcuts do not change
// it). A click hides the panel and runs the action a moment later, so overlays and break
// windows open once the panel has gone.
//
// The presenter tools put their rows in the card through their registration's menuItem: each
// tool's block of rows (zoomDrawRows below; the mouse tools', the mirror's and Stage's from
// their own folders) comes under the section's title, Stage's first and the others in
// catalogue order, and is built again whenever a tool is switched on or off.
class PresentingRow : public RowButton {
    Q_OBJECT
public:
    PresentingRow(const QString& symbol, ToolID tileOf, const QString& title, const QString& keys,
                  std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const;

    // How long after the click the action runs.
    static constexpr int runDelayMs = 200;

    // A column for a tool's rows, spaced as the card spaces its items.
    static QWidget* block(const QList<PresentingRow*>& rows);
};

// Zoom and draw's rows: "Zoom", "Draw on the Screen" (left out while Stage, which draws on the
// same keys, is on) and "Break Timer".
QWidget* zoomDrawRows(const Caddow& caddow);
