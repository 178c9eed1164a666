#pragma once

#include "Kettlewing/Look/Card.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QList>

class Caddow;
class QAbstractButton;
class ToolRegistry;

// The card a panel section shares among its tools: the section's name, its notices, then for
// each tool that is on its row (its tile, title and shortcut) and straight after it its item,
// in catalogue order, the tools that ask to come first before the others. A row hides the
// panel and runs its tool a moment later.
class SectionCard : public Card {
    Q_OBJECT
public:
    SectionCard(const QString& section, Caddow& caddow, const ToolRegistry& tools, QWidget* parent = nullptr);

    // The tool rows shown, in the card's order.
    QList<QAbstractButton*> rows() const { return m_rows; }

    // How long after the click a row of the section's card runs its tool, so the panel is gone
    // from a still the tool takes: a moment longer for the presenter's and the system tools, a
    // shorter one for the Finder tools' windows.
    static int runDelayMs(const QString& section);

private:
    void rebuild();
    void addRow(ToolID tool);

    QString m_section;
    Caddow& m_caddow;
    const ToolRegistry& m_tools;
    QList<QAbstractButton*> m_rows;
};
