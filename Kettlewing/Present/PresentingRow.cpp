/*
 * Builds the clickable rows that open the presenting tools from the panel. zoomDrawRows makes a
 * row for each action and hands the list to PresentingRow::block, which stacks them in one column.
 * The actions look up PresentTools::shared() when they run, so building the rows does not touch
 * the tool.
 */
#include "Kettlewing/Present/PresentingRow.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Present/PresentTools.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QVBoxLayout>

PresentingRow::PresentingRow(const QString& symbol, ToolID tileOf, const QString& title, const QString& keys,
                             std::function<void()> action, QWidget* parent)
    : RowButton(new ToolTile(symbol, 24), title, Caddow::keyTextHere(keys), parent)
{
    // The tool's colour, whatever symbol the row shows.
    tile()->setTool(tileOf);
    runOnClick(runDelayMs, std::move(action));
}

QString PresentingRow::symbol() const
{
    return tile()->symbol();
}

QWidget* PresentingRow::block(const QList<PresentingRow*>& rows)
{
    // Made without a parent, so the caller must place or delete it. The rows become its children
    // and are deleted with it.
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(Card::spacing);
    for (PresentingRow* row : rows)
        l->addWidget(row);
    return column;
}

QWidget* zoomDrawRows(const Caddow& caddow)
{
    QList<PresentingRow*> rows;
    rows << new PresentingRow(QStringLiteral("plus.magnifyingglass"), ToolID::zoomDraw,
                              QStringLiteral("Zoom"), QStringLiteral("⌃⌥⌘Z"),
                              [] { PresentTools::shared().zoom(); });
    // The same condition under which PresentTools::applyKeys takes the draw key. It is read once,
    // here, so the rows must be built again when Stage is switched.
    if (!caddow.isOn(ToolID::stage))
        rows << new PresentingRow(QStringLiteral("pencil.tip"), ToolID::zoomDraw,
                                  QStringLiteral("Draw on the Screen"), QStringLiteral("⌃⌥⌘D"),
                                  [] { PresentTools::shared().draw(); });
    rows << new PresentingRow(QStringLiteral("timer"), ToolID::zoomDraw, QStringLiteral("Break Timer"),
                              QStringLiteral("⌃⌥⌘B"), [] { PresentTools::shared().startBreak(); });
    return PresentingRow::block(rows);
}
