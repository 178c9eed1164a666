/*
 * Builds the two rows that switch click highlighting and crosshairs, and keeps their look in step
 * with the tools. A click only asks the tools for a toggle; their change signals then lead to
 * refresh(), which sets both rows from the state the tools report. A switch made elsewhere
 * therefore shows here too, and a refused one leaves the row as it was.
 */
#include "Kettlewing/MouseTools/MouseMenuRows.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/Present/PresentingRow.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QPointer>
#include <QVBoxLayout>

MouseActionRow::MouseActionRow(ToolID tool, const QString& keys, std::function<void()> action,
                               QWidget* parent)
    : RowButton(new ToolTile(Catalog::info(tool).symbol, 24), QString(), Caddow::keyTextHere(keys), parent),
      m_tool(tool)
{
    // The panel goes first, so the overlays open over what the audience sees.
    runOnClick(PresentingRow::runDelayMs, std::move(action));
}

void MouseActionRow::setLook(const QString& symbol, const QString& title)
{
    setTitle(title);
    // refresh() sets both rows on either signal, so one of them often gets the look it has
    // already; its tile is then kept instead of rebuilt.
    if (tile()->symbol() == symbol) return;
    // The tile shows the action's symbol in its tool's colour.
    auto* shown = new ToolTile(symbol, 24);
    shown->setTool(m_tool);
    setTile(shown);
}

QString MouseActionRow::symbol() const
{
    return tile()->symbol();
}

MouseMenuRows::MouseMenuRows(MouseTools& tools, QWidget* parent) : QWidget(parent), m_tools(tools)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    // The action runs a moment after the click, when the tools may be gone; the guarded pointer
    // then makes it do nothing.
    QPointer<MouseTools> t(&tools);
    m_highlight = new MouseActionRow(
        ToolID::mouseTools, QStringLiteral("⌃⌥⌘H"),
        [t] {
            if (t) t->toggleHighlight();
        },
        this);
    m_cross = new MouseActionRow(
        ToolID::mouseTools, QStringLiteral("⌃⌥⌘X"),
        [t] {
            if (t) t->toggleCrosshairs();
        },
        this);
    column->addWidget(m_highlight);
    column->addWidget(m_cross);
    connect(&tools, &MouseTools::highlightingChanged, this, &MouseMenuRows::refresh);
    connect(&tools, &MouseTools::crosshairsChanged, this, &MouseMenuRows::refresh);
    // The signals report changes only, so the rows get their first titles and symbols here.
    refresh();
}

void MouseMenuRows::refresh()
{
    const QString check = QStringLiteral("checkmark.circle.fill");
    if (m_tools.highlighting())
        m_highlight->setLook(check, QStringLiteral("Stop Highlighting Clicks"));
    else
        m_highlight->setLook(QStringLiteral("circle.dashed"), QStringLiteral("Highlight Clicks"));
    if (m_tools.crosshairs())
        m_cross->setLook(check, QStringLiteral("Hide Crosshairs"));
    else
        m_cross->setLook(QStringLiteral("plus"), QStringLiteral("Crosshairs"));
}
