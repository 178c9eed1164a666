#include "Kettlewing/Run/RunCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Run/RunTool.h"
#include "KettlewingKit/Core/Catalog.h"

using Look::Font;

RunCard::RunCard(Caddow& caddow, QWidget* parent) : Card(parent)
{
    addWidget(Look::label(tr("Launcher"), Font::headline, false, false, this));
    const auto shortcut = caddow.workingShortcut(ToolID::run);
    m_open = new RowButton(new ToolTile(Catalog::info(ToolID::run).symbol, 24), tr("Run…"),
                           shortcut ? shortcut->display() : QString(), this);
    addWidget(m_open);
    // The panel goes first, so the launcher takes the keyboard from the app below it.
    m_open->runOnClick(150, [] { RunTool::shared().open({}); });
}
