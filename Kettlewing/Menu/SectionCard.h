#pragma once

#include "Kettlewing/Look/Card.h"

#include <QList>

class Caddow;
class QAbstractButton;
class ToolRegistry;

// The card a panel section shares among its tools: the section's name, its notices, a row per tool that is
// on and has one (its tile, title and shortcut), then the items of the tools that are on, all
// in catalogue order. A row hides the panel and runs its tool a moment later.
class SectionCard : public Card {
    Q_OBJECT
public:
    SectionCard(const QString& section, Caddow& caddow, const ToolRegistry& tools, QWidget* parent = nullptr);

    // The tool rows shown, in catalogue order.
    QList<QAbstractButton*> rows() const { return m_rows; }

    // How long after the click the tool runs, so the panel is gone from a still it takes.
    static constexpr int runDelayMs = 150;

private:
    void rebuild();

    QString m_section;
    Caddow& m_caddow;
    const ToolRegistry& m_tools;
    QList<QAbstractButton*> m_rows;
};
