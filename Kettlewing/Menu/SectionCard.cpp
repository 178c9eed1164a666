/*
 * Fills one panel section's card from what the registry holds for each tool. A rebuild empties the
 * layout and fills it again whenever switches, shortcuts or shortcut notes change: title, notices,
 * then the rows and extra widgets of the tools that are on, with some extras held back to the end.
 * A row's click runs its tool through Caddow after a delay that depends on the section.
 */
#include "Kettlewing/Menu/SectionCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// The section's tools that are on, in catalogue order, those that ask to come first before
// the others and those that ask to come last after them.
std::vector<ToolID> onTools(const QString& section, const Caddow& caddow, const ToolRegistry& tools)
{
    const auto rank = [&tools](ToolID id) {
        const ToolRegistration& r = tools[id];
        return r.menuFirst ? 0 : r.menuLast ? 2 : 1;
    };
    std::vector<ToolID> out;
    // One pass per rank keeps catalogue order inside each rank: with A plain, B first, C last and
    // D plain, the result is B, A, D, C. A tool that asks for both first and last counts as first.
    for (const int place : {0, 1, 2})
        for (const ToolInfo& row : Catalog::tools())
            if (row.group == section && caddow.isOn(row.id) && rank(row.id) == place) out.push_back(row.id);
    return out;
}
} // namespace

SectionCard::SectionCard(const QString& section, Caddow& caddow, const ToolRegistry& tools, QWidget* parent)
    : Card(parent), m_section(section), m_caddow(caddow), m_tools(tools)
{
    connect(&caddow, &Caddow::enabledChanged, this, &SectionCard::rebuild);
    connect(&caddow, &Caddow::shortcutsChanged, this, &SectionCard::rebuild);
    // A key shows once it is held, which the registry learns after the change.
    connect(&caddow, &Caddow::shortcutNotesChanged, this, &SectionCard::rebuild);
    rebuild();
}

void SectionCard::rebuild()
{
    auto* layout = contentLayout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();

    auto* title = new QLabel(m_section, this);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    addWidget(title);
    for (const auto& notice : m_tools.menuNotices(m_section))
        if (QWidget* widget = notice(m_caddow)) addWidget(widget);

    std::vector<QWidget*> last;
    for (ToolID tool : onTools(m_section, m_caddow, m_tools)) {
        addRow(tool);
        // The item does not depend on the row: a tool with an empty menuRow gets no row, yet its
        // item is still added. A null widget adds nothing.
        if (const auto& item = m_tools[tool].menuItem)
            if (QWidget* widget = item(m_caddow)) {
                if (m_tools[tool].menuItemLast)
                    last.push_back(widget);
                else
                    addWidget(widget);
            }
    }
    for (QWidget* widget : last)
        addWidget(widget);
}

void SectionCard::addRow(ToolID tool)
{
    const ToolRegistration& r = m_tools[tool];
    if (r.menuRow.isEmpty()) return;
    QString keys;
    // Keys set in the registration win over the tool's own shortcut; with neither, the text stays
    // empty.
    if (r.menuRowKeys)
        keys = Caddow::keyTextHere(*r.menuRowKeys);
    else if (const auto shortcut = m_caddow.workingShortcut(tool))
        keys = shortcut->display();
    const QString& own = Catalog::info(tool).symbol;
    auto* tile = new ToolTile(r.menuRowSymbol.isEmpty() ? own : r.menuRowSymbol, 24);
    // The tool's colour, whatever symbol the row shows.
    tile->setTool(tool);
    auto* row = new RowButton(tile, r.menuRow, keys, this);
    // The run comes some time after the click, so the QPointer skips it if the Caddow has gone by
    // then.
    row->runOnClick(runDelayMs(m_section), [caddow = QPointer<Caddow>(&m_caddow), tool] {
        if (caddow) caddow->runTool(tool);
    });
    addWidget(row);
    m_rows << row;
}

int SectionCard::runDelayMs(const QString& section)
{
    // Names are matched exactly, so a renamed section would drop to the 150 at the end.
    if (section == QLatin1String("Presenting") || section == QLatin1String("System")) return 200;
    // A window, not a still: it can come sooner.
    if (section == QLatin1String("Finder")) return 100;
    return 150;
}
