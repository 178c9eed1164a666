/*
 * Shows one display's layout in a combo box and writes a new pick straight to Zones. A pick goes
 * through choose() to setByScreen(), and the layoutsChanged and byScreenChanged signals lead back
 * to refresh(), which refills the box from what Zones holds. The display's name is taken once,
 * when the row is built.
 */
#include "Kettlewing/Zones/ZonesMenuRow.h"

#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Zones/Zones.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

ZonesMenuRow::ZonesMenuRow(Zones& zones, const QString& mainDisplay, QWidget* parent)
    : QWidget(parent), m_zones(zones), m_display(mainDisplay)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new ToolTile(Catalog::info(ToolID::zones).symbol, 24, false, this));
    l->addWidget(new QLabel(QStringLiteral("Zones"), this));
    m_picker = new QComboBox(this);
    l->addWidget(m_picker, 1);
    connect(m_picker, &QComboBox::activated, this, [this](int i) { choose(m_picker->itemText(i)); });
    connect(&zones, &Zones::layoutsChanged, this, &ZonesMenuRow::refresh);
    connect(&zones, &Zones::byScreenChanged, this, &ZonesMenuRow::refresh);
    refresh();
}

ZonesMenuRow* ZonesMenuRow::make(Zones& zones)
{
    const auto displays = zones.displays();
    if (displays.isEmpty()) return nullptr;
    return new ZonesMenuRow(zones, displays.front().name);
}

void ZonesMenuRow::choose(const QString& layout)
{
    // Written even when unchanged, so the display's choice is stored from now on.
    auto map = m_zones.byScreen();
    map.insert(m_display, layout);
    m_zones.setByScreen(map);
}

void ZonesMenuRow::refresh()
{
    m_picker->clear();
    for (const auto& l : m_zones.layouts())
        m_picker->addItem(l.name);
    // findText gives -1 when the list lacks the name, as with the "Halves" that stands in for an
    // empty list; the box then shows no choice.
    m_picker->setCurrentIndex(m_picker->findText(m_zones.layout(m_display).name));
}
